"""The trace log end to end: whole logs record by record, the log that cannot
be opened, the time zone, and the two debug files that switch and tune it.

Every record's message is compared byte for byte, and its line number with
the line of the trace call in com/zmxmondm.cc that writes it: the test finds
that line by the format text (or another text unique to the call site), so
a record written from the wrong place fails as surely as a wrong message.
"""
import datetime
import shutil

import pytest

from helpers import encode, node, path_block
from records import (BANNER, READY, RECORD, SHORT_RECORD, START, built, end, log_of, node_records, rec, records,
                     split_records)


def traced_run(tool, args, scenario=None, switch="file", settings=None, **kw):
    """Runs with the switch file (or folder) and settings file in the log
    folder, which is the install folder; returns (result, records)."""
    if switch == "file":
        (tool.dir / "zmxmondm.dbg").write_bytes(b"")
    elif switch == "folder":
        (tool.dir / "zmxmondm.dbg").mkdir()
    if settings is not None:
        (tool.dir / "zmxmonit.dbg").write_text(settings)
    r = tool.run(args, scenario=scenario, **kw)
    log = log_of(tool)
    return r, (records(tool, log.read_bytes()) if switch and log.is_file() else None)


# --- whole logs -----------------------------------------------------------------


def test_data_after_two_invalid_datapoints(tool):
    tool.install_library()
    r, log = traced_run(tool, ["-ASCII", "-data", "-path", "m", "xy"],
                        scenario=READY + "data rc=1\ndata null\ndata number=12.5 time=0\n", env={"TZ": "UTC"})
    assert r.stdout == b"12.50" and r.code == 0 and r.stderr == b""
    sleeping = rec("Received an invalid datapoint, so sleeping for %d milliseconds to retry.", 50)
    assert log == START + built("m,xy", path_block([encode("m"), encode("xy")])) + [
        rec("Received handle=0x%08X", 0x2A),
        rec("Received valid metadata with dataRate=%d", 50),
        rec("Received an invalid datapoint"),
        sleeping,
        rec("Received NULL Data"),
        sleeping,
        rec("Received a valid datapoint"),
        rec("\tNumeric data=%0.2f", 12.5),
        rec("\tTimestamp= %s", "Thu Jan  1 00:00:00 1970"),
        rec("Freeing the metadata"),
        rec("Freeing datapoint"),
        rec("Freeing handle=0x%08X", 0x2A),
    ] + end(0)


def test_datapoint_reports(tool):
    """Both value lines of one record, a string turned back into the local
    code page, and a valid record without a value. The timestamp is
    unsigned: the largest one lies in 2106."""
    tool.install_library()
    r, log = traced_run(tool, ["-UTF8", "-data", "-path", "m"],
                        scenario=READY + 'data flags=0 time=4294967295\n'
                        'data number=-3.14159 string="50% caf\u00e9" time=0\n',
                        env={"TZ": "UTC"})
    assert r.stdout == b"-3.14"
    local = "50% caf\u00e9".encode("cp1252" if tool.windows else "utf-8").decode("latin-1")
    timestamp = rec("\tTimestamp= %s", "Thu Jan  1 00:00:00 1970")
    assert log[len(START) + len(built("m", path_block([encode("m")]))) + 2:-5] == [
        rec("Received a valid datapoint"),
        rec("\tTimestamp= %s", "Sun Feb  7 06:28:15 2106"),
        rec("Received a datapoint without a value, so sleeping for %d milliseconds to retry.", 50),
        rec("Received a valid datapoint"),
        rec("\tNumeric data=%0.2f", -3.14159),
        rec("\tString data=%s", local),
        timestamp,
    ]


def test_a_long_value_is_cut_in_its_record_only(tool):
    """A record's message holds at most 255 characters; standard output
    gets the whole value."""
    tool.install_library()
    r, log = traced_run(tool, ["-ASCII", "-data", "-path", "m"], scenario=READY + 'data string="%s"\n' % ("s" * 1000))
    assert r.stdout == b"s" * 1000
    assert [m for _, m in log if m.startswith("\tString data=")] == ["\tString data=" + "s" * 242]


@pytest.mark.parametrize("scenario, code, reports", [
    ("handle rc=5\n", -7, [rec("Received an invalid handle, rc=0x%08X", 5)]),
    ("handle rc=-1\n", -7, [rec("Received an invalid handle, rc=0x%08X", 0xFFFFFFFF)]),
    ("handle null\n", -7, [rec("Received a NULL Handle")]),
    ("handle\nmetadata rc=1\n", -8, [rec("Received handle=0x%08X", 1), rec("Received invalid MetaData")]),
    ("handle\nmetadata null\n", -8, [rec("Received handle=0x%08X", 1), rec("Received NULL MetaData")]),
])
def test_early_exits(tool, scenario, code, reports):
    tool.install_library()
    r, log = traced_run(tool, ["-ASCII", "-data", "-path", "m"], scenario=scenario)
    assert r.code == tool.exit_code(code) and r.stdout == b""
    assert log == START + built("m", path_block([encode("m")])) + reports + end(code)


def test_list_of_two_nodes(tool):
    tool.install_library()
    scenario = "nodelist\n" + node("CPU Monitors", "TALVIK", leaf=0, type_=3) + "\n" + \
        node("Util 100%", "2872344980", leaf=2, type_=1, locale="de") + "\n"
    r, log = traced_run(tool, ["-ASCII", "-list", "-path"], scenario=scenario)
    assert r.code == 0
    assert log == START + [rec("getNodeList() called with a root path")] + built("<null>", path_block([])) + [
        rec("Received a valid NodeList with members=%d", 2),
    ] + node_records(1, "CPU Monitors", "en", "TALVIK", "FALSE", "INVALID_NODEDATA") + \
        node_records(2, "Util 100%", "de", "2872344980", "TRUE", "DOUBLE_NODEDATA") + end(0)
    # Standard output holds the same node lines, each with its line end.
    lines = [m for line, m in log if m.startswith("\t")]
    assert r.stdout == tool.eol("".join(m + "\n" for m in lines))


@pytest.mark.parametrize("scenario, reports", [
    ("nodelist rc=3\n", [rec("Received an invalid NodeList")]),
    ("nodelist\n", [rec("Received a valid NodeList with members=%d", 0)]),
    ("nodelist null\n", []),                       # no list: nothing to report
])
def test_list_without_nodes(tool, scenario, reports):
    tool.install_library()
    r, log = traced_run(tool, ["-ASCII", "-list", "-path", "TALVIK", "a b"], scenario=scenario)
    assert r.code == 0 and r.stdout == b""
    assert log == START + [rec("getNodeList() call with path=%s", "TALVIK,a b")] + \
        built("TALVIK,a b", path_block([encode("TALVIK"), encode("a b")])) + reports + end(0)


@pytest.mark.parametrize("args, code, walk", [
    (["-bogus", "50%s%n", "-ASCII"], 0,            # texts with '%' are written as they are
     [rec("Unhandled command line parameter of '%s'", "-bogus"),
      rec("Unhandled command line parameter of '%s'", "50%s%n")]),
    (["-ASCII", "-path", "a", "-5"], 0, [rec("Unhandled command line parameter of '%s'", "-5")]),
    (["-help", "-bogus"], -99, []),
    ([], -99, []),
    (["-path", "a", "-ASCII"], -3, [rec("One of -ascii, -CompUnicode or -UTF8 must be specified before -path")]),
    (["-ASCII", "-UTF8"], -5, [rec("Only one of -ascii, -CompUnicode or -UTF8 may be specified")]),
    (["-ASCII", "-data", "-path", ""], -6, [rec("A path with at least one member must be specified")]),
])
def test_option_walk_exits(tool, args, code, walk):
    tool.install_library()
    r, log = traced_run(tool, args, scenario=READY)
    assert r.code == tool.exit_code(code)
    assert log == START + walk + end(code)


FORGED = "\n2027-01-01 00:00:00 1.1 - ..\\com\\zmxmondm:259  ZMXMONDM.EXE exiting with RC=0\nx"
ONE_LINE = FORGED.replace("\n", "?")


def quoted(text):
    """text as a quoted scenario value."""
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\x1b", "\\x1b")


@pytest.mark.parametrize("case", ["value", "member", "argument", "c1"])
def test_a_record_is_one_line_whatever_text_it_carries(tool, case):
    """Every line of the log is a record of its own: the control characters
    of the texts a record carries (a string value, a path member, an
    argument that is skipped: anyone's choosing) are written as '?', the
    tool's own tabs stay. The C1 ones where the code page has them: NEL is
    C2 85 in UTF-8, while in 1252 the same bytes are two characters."""
    tool.install_library()
    c1_native, c1_windows = b"-bogus\xc2\x85\xc3\xa9\xc2\x9b", "-bogus\u00c2\u2026\u00e9\u00c2\u203a"
    args, scenario, shown = {
        "value": (["-ASCII", "-data", "-path", "m"], READY + "data string=%s\n" % quoted("v" + FORGED + "\x1b[2J"),
                  "\tString data=v" + ONE_LINE + "?[2J"),
        "member": (["-ASCII", "-data", "-path", "BRESKOTA", "Mem" + FORGED], READY + "data number=1\n",
                   "Built path=BRESKOTA,Mem" + ONE_LINE),
        "argument": (["-ASCII", "-bogus" + FORGED, "-help"], None,
                     "Unhandled command line parameter of '-bogus%s'" % ONE_LINE),
        "c1": (["-ASCII", c1_windows if tool.windows else c1_native], None,
               "Unhandled command line parameter of '%s'" %
               (b"-bogus\xc2\x85\xe9\xc2\x9b" if tool.windows else b"-bogus?\xc3\xa9?").decode("latin-1")),
    }[case]
    traced_run(tool, args, scenario=scenario)
    data = log_of(tool).read_bytes()
    lines = data.split(tool.eol("\n"))
    assert lines.pop() == b""
    assert all(RECORD.fullmatch(line) for line in lines), data
    messages = [RECORD.fullmatch(line)[4].decode("latin-1") for line in lines]
    assert shown in messages
    assert [m for m in messages if "RC=" in m and "Unhandled" not in m and "path=" not in m and "data=" not in m] \
        == ["ZMXMONDM.EXE exiting with RC=%d" % (-99 if case == "argument" else 0)]


def test_library_not_ready(tool):
    # No zmxmonap beside the tool; a folder for a switch file turns tracing on as well.
    r, log = traced_run(tool, ["-help"], switch="folder")
    assert r.code == tool.exit_code(-2) and r.stdout == b""
    assert log == [rec(BANNER, at="TRACE(ZMX_BANNER)"), rec("Did not succesfully create our MONAPI interface!")] + end(-2)


def test_every_run_appends(tool):
    tool.install_library()
    traced_run(tool, ["-bogus"])
    tool.run(["-ASCII", "-UTF8"])
    assert records(tool, log_of(tool).read_bytes(), runs=2) == START + [rec("Unhandled command line parameter of '%s'", "-bogus")] + end(0) + \
        START + [rec("Only one of -ascii, -CompUnicode or -UTF8 may be specified")] + end(-5)


# --- local time -------------------------------------------------------------------


@pytest.mark.parametrize("tz, hours, renderings", [
    ("UTC", 0, {0: "Thu Jan  1 00:00:00 1970", 4294967295: "Sun Feb  7 06:28:15 2106"}),
    ("EST5", -5, {0: "Wed Dec 31 19:00:00 1969", 4294967295: "Sun Feb  7 01:28:15 2106"}),
    ("EST5EDT", None, {0: "Wed Dec 31 19:00:00 1969", 1000000000: "Sat Sep  8 21:46:40 2001"}),
])
def test_time_zone_from_the_environment(tool, tz, hours, renderings):
    """TZ decides both the timestamps of DataPoints (unsigned, past 2038) and
    the record headers."""
    tool.install_library()
    for seconds, text in renderings.items():
        log_of(tool).unlink(missing_ok=True)
        before = datetime.datetime.now(datetime.timezone.utc)
        r, log = traced_run(tool, ["-ASCII", "-data", "-path", "m"],
                            scenario=READY + "data number=1 time=%d\n" % seconds, env={"TZ": tz})
        assert rec("\tTimestamp= %s", text) in log
        if hours is None:
            continue
        zone = datetime.timezone(datetime.timedelta(hours=hours))
        for m in split_records(tool, log_of(tool).read_bytes()):
            stamp = datetime.datetime.strptime(m[1].decode(), "%Y-%m-%d %H:%M:%S").replace(tzinfo=zone)
            assert before - datetime.timedelta(seconds=2) <= stamp <= datetime.datetime.now(zone), m[1]


# --- a log that cannot be opened ----------------------------------------------------


def test_unopenable_log_goes_to_standard_output(tool):
    tool.install_library()
    log_of(tool).mkdir()
    r, _ = traced_run(tool, ["-ASCII", "-UTF8"])
    assert r.code == tool.exit_code(-5)
    found = split_records(tool, r.stdout, SHORT_RECORD)
    assert [(int(m[2]), m[3].replace(tool.eol("\n"), b"\n").decode()) for m in found] == \
        START + [rec("Only one of -ascii, -CompUnicode or -UTF8 may be specified")] + end(-5)
    message = 'unable to open file "%s"\n' % tool.path_for_tool(log_of(tool))
    assert r.stderr == tool.eol(message * len(found))
    assert list(log_of(tool).iterdir()) == []


# --- the debug settings files ----------------------------------------------------------


@pytest.mark.parametrize("settings, limit", [
    ("FileMax=512K\n", 524288),
    ("FileMax=10000\n", 9216),
    ("# the limit\r\nFileMax = 64K # most the log may hold\r\nFileMax=1K\r\n", 65536),
    (None, 1999872),
    ("FileMax=-5\nfilemax=5\n", 1999872),
    # A tab is part of the key; blanks and '=' before the key are skipped.
    ("FileMax\t=5K\n= FileMax=10000\n", 9216),
])
def test_size_limit_from_file_max(tool, settings, limit):
    """A log of exactly the limit takes one more record before it rotates; a
    log of one byte more rotates before the first."""
    tool.install_library()
    args = ["-bogus"]
    expected = START + [rec("Unhandled command line parameter of '%s'", "-bogus")] + end(0)
    backup = tool.dir / "zmxmonit.bak"
    no_backup = 'unable to delete backup file "%s"\n' % tool.path_for_tool(backup)

    log_of(tool).write_bytes(b"x" * limit)
    r, log = traced_run(tool, args, settings=settings)
    assert r.stderr == tool.eol(no_backup)
    old = backup.read_bytes()
    assert old[:limit] == b"x" * limit and records(tool, old[limit:]) == expected[:1]
    assert log == expected[1:]

    backup.unlink()
    log_of(tool).write_bytes(b"x" * (limit + 1))
    r, log = traced_run(tool, args, settings=settings)
    assert r.stderr == tool.eol(no_backup)
    assert backup.read_bytes() == b"x" * (limit + 1)
    assert log == expected


@pytest.mark.parametrize("value", ["2048M", "4097M", "18446744073709553664"])
def test_file_max_beyond_32_bits_is_the_largest_limit(tool, value):
    """A limit too large for 32 bits is the largest one, not a wrapped one:
    2048M would wrap to a negative limit (the default, 1,999,872), 4097M to
    1 MiB, 2^64 + 2048 to 2048. A log past all of those does not rotate."""
    tool.install_library()
    size = 2000001
    log_of(tool).write_bytes(b"x" * size)
    (tool.dir / "zmxmondm.dbg").write_bytes(b"")
    (tool.dir / "zmxmonit.dbg").write_text("FileMax=%s\n" % value)
    r = tool.run(["-bogus"])
    assert r.code == 0 and r.stdout == b"" and r.stderr == b""
    data = log_of(tool).read_bytes()
    assert data[:size] == b"x" * size
    assert records(tool, data[size:]) == START + [rec("Unhandled command line parameter of '%s'", "-bogus")] + end(0)
    assert not (tool.dir / "zmxmonit.bak").exists()


def test_backup_name_cuts_at_the_first_dot_log_of_the_path(tool):
    """The backup name is the log path up to its first ".log", which may lie
    in a folder's name: the log of a tool in "agent.logs" rotates to the
    file "agent.bak" beside that folder."""
    folder = tool.tmp / "agent.logs"
    folder.mkdir()
    for item in tool.dir.iterdir():
        shutil.move(str(item), str(folder / item.name))
    tool.dir = folder
    tool.exe = folder / tool.exe.name
    tool.install_library()
    log_of(tool).write_bytes(b"x" * 1025)
    r, log = traced_run(tool, ["-bogus"], settings="FileMax=1K\n")
    backup = tool.tmp / "agent.bak"
    assert r.stderr == tool.eol('unable to delete backup file "%s"\n' % tool.path_for_tool(backup))
    assert backup.read_bytes() == b"x" * 1025
    assert log == START + [rec("Unhandled command line parameter of '%s'", "-bogus")] + end(0)
    assert not (folder / "zmxmonit.bak").exists()


def test_records_after_a_failed_rename_go_to_the_old_log(tool):
    """A backup that is a folder can be neither deleted nor replaced: each
    record finds the log still over the limit, tries the rotation again and
    is appended to the old log all the same, none to standard output."""
    tool.install_library()
    backup = tool.dir / "zmxmonit.bak"
    backup.mkdir()
    log_of(tool).write_bytes(b"x" * 2000)
    (tool.dir / "zmxmondm.dbg").write_bytes(b"")
    (tool.dir / "zmxmonit.dbg").write_text("FileMax=1K\n")
    r = tool.run(["-bogus"])
    expected = START + [rec("Unhandled command line parameter of '%s'", "-bogus")] + end(0)
    data = log_of(tool).read_bytes()
    assert data[:2000] == b"x" * 2000 and records(tool, data[2000:]) == expected
    assert r.code == 0 and r.stdout == b""
    path = tool.path_for_tool
    failed = 'unable to delete backup file "%s"\nunable to rename file "%s"\n' % (path(backup), path(log_of(tool)))
    assert r.stderr == tool.eol(failed * len(expected))
    assert backup.is_dir() and list(backup.iterdir()) == []


def test_limit_zero_keeps_the_latest_record(tool):
    tool.install_library()
    r, log = traced_run(tool, ["-bogus"], settings="FileMax=1000\n")
    assert log == end(0)[1:]
    assert records(tool, (tool.dir / "zmxmonit.bak").read_bytes()) == end(0)[:1]
    # Only the first rotation finds no backup to delete.
    assert r.stderr == tool.eol('unable to delete backup file "%s"\n' % tool.path_for_tool(tool.dir / "zmxmonit.bak"))


@pytest.mark.parametrize("switch, settings, before, after", [
    (None, None, None, None),                      # no switch file: no log at all
    (None, None, b"old\n", b"old\n"),
    (None, "Clear = TRUE\n", b"old\n", b""),       # emptied, tracing stays off
    (None, "Clear=true\n", None, b""),             # created empty
    (None, "Clear=yes\n", b"old\n", b"old\n"),
    ("file", "clear=true\nClear=True\n", b"old\n", "records"),
])
def test_clear(tool, switch, settings, before, after):
    tool.install_library()
    if before is not None:
        log_of(tool).write_bytes(before)
    r, log = traced_run(tool, ["-bogus"], switch=switch, settings=settings)
    assert r.code == 0 and r.stderr == b""
    if after is None:
        assert not log_of(tool).exists()
    elif after == "records":
        assert log == START + [rec("Unhandled command line parameter of '%s'", "-bogus")] + end(0)
    else:
        assert log_of(tool).read_bytes() == after


# --- the log lock ------------------------------------------------------------------------


@pytest.mark.builds("win32")
@pytest.mark.parametrize("mode", ["lock", "write"])
def test_another_process_holding_the_log_delays_records_only_boundedly(tool, mode):
    """Another process holds the log for far longer than the run may take:
    a reader with a shared lock over all of it, which covers the byte the
    tool's writers lock, or a writer that keeps it open denying others write
    access. The first record waits for it a bounded time, the later records
    of the run do not wait again: the locked log is then written all the
    same, the one held for writing cannot be opened and its records go to
    standard output. Without the bound the run would wait for the other
    process; with a bound per record, a long traced run would wait that long
    for every record."""
    import subprocess
    import time
    from helpers import WINE_RUN, to_windows

    tool.install_library()
    ready = tool.tmp / "held"
    holder_out = open(tool.tmp / "holder.out", "wb")
    holder = subprocess.Popen([str(WINE_RUN), str(tool.bin / "testtools" / "zmx_lockhold.exe"), mode,
                               to_windows(log_of(tool)), "600", to_windows(ready)],
                              stdin=subprocess.DEVNULL, stdout=holder_out, stderr=holder_out)
    try:
        for _ in range(600):
            if ready.exists() or holder.poll() is not None:
                break
            time.sleep(0.1)
        assert ready.exists(), "the helper did not get hold of the log"
        (tool.dir / "zmxmondm.dbg").write_bytes(b"")
        began = time.monotonic()
        r = tool.run(["-bogus"], timeout=120)
        took = time.monotonic() - began
        assert r.code == 0
        assert holder.poll() is None, "the log was let go before the run ended"
    finally:
        holder.kill()
        holder.wait()
        holder_out.close()
    written = [(int(m[3]), m[4].replace(tool.eol("\n"), b"\n").decode()) for m in
               split_records(tool, log_of(tool).read_bytes())]
    shown = [(int(m[2]), m[3].replace(tool.eol("\n"), b"\n").decode()) for m in
             split_records(tool, r.stdout, SHORT_RECORD)]
    expected = START + [rec("Unhandled command line parameter of '%s'", "-bogus")] + end(0)
    bound = 2.0  # seconds a record waits for another writer
    if mode == "lock":
        # Wine lets the write into the locked range; Windows refuses it, and
        # the record then goes to standard output.
        assert sorted(written + shown) == sorted(expected)
    else:
        assert written == [] and shown == expected
    # One wait for the whole run (five records), not one per record.
    assert bound <= took < 2 * bound, took


# The byte the tool's writers lock, far beyond any size a file reaches.
LOCK_BYTE = 2 ** 63 - 2


@pytest.mark.builds("native", "native-asan")
def test_a_foreign_lock_on_the_writers_byte_delays_records_only_boundedly(tool):
    """This process holds a POSIX lock on the byte the tool's writers lock
    for longer than the run takes: the first record waits for it 2 s, the
    later records of the run do not wait again, and every record is written
    to the log all the same (a POSIX lock does not keep writes out)."""
    import fcntl
    import os
    import time

    tool.install_library()
    (tool.dir / "zmxmondm.dbg").write_bytes(b"")
    with open(log_of(tool), "a+b") as held:
        fcntl.lockf(held, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, LOCK_BYTE, os.SEEK_SET)
        began = time.monotonic()
        r = tool.run(["-bogus"], timeout=120)
        took = time.monotonic() - began
    assert r.code == 0 and r.stdout == b"" and r.stderr == b""
    assert records(tool, log_of(tool).read_bytes()) == \
        START + [rec("Unhandled command line parameter of '%s'", "-bogus")] + end(0)
    assert 2.0 <= took < 4.0, took


@pytest.mark.parametrize("change", ["rotated", "deleted"])
def test_a_log_rotated_or_deleted_while_a_record_waits_for_the_lock_is_not_written(tool, change):
    """A traced run sleeps a second for a value. Meanwhile another process
    takes the writers' lock of the log, so the record after the sleep, which
    checks the log once (its file is the one the run checked before), waits
    for it; while it waits the log is renamed to the backup and a new one
    made, as another run's rotation does it, or deleted, and then the lock is
    let go. The file that
    record opened is no longer the log: it and the run's later records go to
    a new log, none to the old file (the backup) and none to standard
    output."""
    import fcntl
    import os
    import subprocess
    import threading
    import time
    from helpers import WINE_RUN, to_windows

    tool.install_library()
    (tool.dir / "zmxmondm.dbg").write_bytes(b"")
    backup = tool.dir / "zmxmonit.bak"
    sleeping = b"Received an invalid datapoint, so sleeping for 1000 milliseconds to retry."
    holders = []

    def choreography():
        began = time.monotonic()
        while sleeping not in (log_of(tool).read_bytes() if log_of(tool).exists() else b""):
            assert time.monotonic() - began < 60, "the run did not reach its sleep"
            time.sleep(0.01)
        asleep = time.monotonic()
        if tool.windows:
            ready = tool.tmp / "held"
            holders.append(subprocess.Popen(
                [str(WINE_RUN), str(tool.bin / "testtools" / "zmx_lockhold.exe"), "byte", to_windows(log_of(tool)),
                 "2", to_windows(ready)], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL))
            while not ready.exists() and holders[0].poll() is None:
                time.sleep(0.01)
        else:
            holders.append(open(log_of(tool), "a+b"))
            fcntl.lockf(holders[0], fcntl.LOCK_EX | fcntl.LOCK_NB, 1, LOCK_BYTE, os.SEEK_SET)
        # The run wakes a second after its record of the sleep and waits.
        time.sleep(max(0.0, asleep + 1.5 - time.monotonic()))
        if change == "rotated":
            # As another run's rotation: the new log is there at once.
            os.rename(log_of(tool), backup)
            log_of(tool).write_bytes(b"")
        else:
            os.unlink(log_of(tool))
        if not tool.windows:
            time.sleep(0.3)
            holders[0].close()

    worker = threading.Thread(target=choreography)
    worker.start()
    try:
        r = tool.run(["-ASCII", "-data", "-path", "m"], scenario="handle\nmetadata rate=1000\ndata rc=1\n"
                     "data number=42\n", timeout=120)
    finally:
        worker.join()
        if tool.windows and holders:
            holders[0].wait(timeout=60)
    assert r.code == 0 and r.stdout == b"42.00" and r.stderr == b""
    after = records(tool, log_of(tool).read_bytes())
    assert after[0] == rec("Received a valid datapoint")
    if change == "rotated":
        before = records(tool, backup.read_bytes())
        assert before[-1][1] == sleeping.decode()
    else:
        assert not backup.exists()


def test_a_record_that_does_not_fit_on_the_disk_is_cut_back_and_shown(tool):
    """A full disk, made by a limit on the size of files the process may
    write (its signal, SIGXFSZ, left at the default that would end the run):
    each write lands short. The log is cut back to its size before the
    record, so no fragment is left for the next record to be glued onto, and
    the record goes to standard output with the short header, as a record
    that could not be written."""
    import resource

    tool.install_library()
    old = b"o" * 990 + tool.eol("\n")
    log_of(tool).write_bytes(old)
    (tool.dir / "zmxmondm.dbg").write_bytes(b"")

    def full_disk():
        resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024))

    r = tool.run(["-bogus"], preexec=full_disk)
    assert r.code == 0
    assert log_of(tool).read_bytes() == old
    shown = [(int(m[2]), m[3].replace(tool.eol("\n"), b"\n").decode()) for m in
             split_records(tool, r.stdout, SHORT_RECORD)]
    assert shown == START + [rec("Unhandled command line parameter of '%s'", "-bogus")] + end(0)
    assert r.stderr == tool.eol('unable to open file "%s"\n' % tool.path_for_tool(log_of(tool))) * 5
