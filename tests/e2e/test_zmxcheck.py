"""zmxcheck end to end: the bytes each command gives engines, its exit codes
and reasons, the path blocks the library receives, and the same bytes from
both builds (scenario and live libraries)."""
import json
import os
import re
import subprocess

import pytest

from codec import encode
from helpers import ROOT, Tool, calls, is_built, journal_paths, path_block, quote, run_windows, to_windows
from helpers import install_zmxcheck as install, run_zmxcheck as run

READY = "handle handle=0x2A\nmetadata rate=50\n"


def hexed(text):
    return encode(text).hex()


def reason(text):
    return b"ZBX_NOTSUPPORTED: " + text.encode() + b"\n"


def export_reason(text):
    """The export runs from a scheduler: its reasons carry the program's name."""
    return b"zmxcheck: " + text.encode() + b"\n"


@pytest.mark.parametrize("data, out", [
    ("number=12.5", b"12.5"),
    ("number=25272991744", b"25272991744"),
    ("number=0.1", b"0.1"),
    ("number=-0.0", b"-0"),
    ("number=1e21", b"1000000000000000000000"),
    ("number=7 string=\"text\"", b"7"),  # both bits: the number wins
    ("stringhex=" + hexed("caf\u00e9 \U0001F600"), "caf\u00e9 \U0001F600".encode()),
    ("stringhex=" + hexed("a\ud800b"), "a\ufffdb".encode()),  # a lone surrogate
    ("string=\"\"", b""),
])
@pytest.mark.parametrize("lang", ["C.UTF-8", "de_DE.UTF-8"])
def test_value_bytes_whatever_the_locale(tool, data, out, lang):
    install(tool)
    r = run(tool, ["value", "m"], scenario=READY + "data %s\n" % data, lang=lang)
    assert (r.code, r.stdout, r.stderr) == (0, out, b"")


@pytest.mark.parametrize("scenario, code, why", [
    ("handle rc=1\n", 1, "unknown monitor: a,b"),
    ("handle null\n", 1, "unknown monitor: a,b"),
    ("handle\nmetadata null\n", 1, "no metadata for monitor: a,b"),
    (READY + "data rc=3\n", 1, "no value within 0.2 s: a,b"),
    (READY + "data flags=0\n", 1, "no value within 0.2 s: a,b"),  # valid, but neither number nor string
    (READY + "data bits=7FF8000000000000\n", 1, "not a number (NaN): a,b"),
    (READY + "data bits=FFF0000000000000\n", 1, "not a number (-Inf): a,b"),
    ("init 5\n", 2, "monitor API library not ready: its initialisation failed (5)"),
])
def test_value_failures_give_one_reason_line_and_no_output(tool, scenario, code, why):
    install(tool)
    r = run(tool, ["value", "--timeout", "0.2", "a", "b"], scenario=scenario)
    assert (r.code, r.stdout, r.stderr) == (code, b"", reason(why))
    # Whatever was handed out went back.
    if "Term" in r.journal:
        assert calls(r)[-1] == "Term outstanding=none -> 0"


def test_the_wait_is_bounded_by_the_timeout_in_data_rate_steps(tool):
    install(tool)
    # A rate of 50 ms within 0.2 s: asked at 0, 50, 100, 150 and 200 ms.
    r = run(tool, ["value", "--timeout", "0.2", "m"], scenario=READY + "data rc=3\n")
    assert [c for c in calls(r) if c.startswith("GetData")] == ["GetData handle=0x0000002A -> #3"] + [
        "GetData handle=0x0000002A -> #%d" % n for n in range(4, 8)]
    # A rate above what is left: one sleep of what is left, one more request.
    r = run(tool, ["value", "--timeout", "0.03", "m"], scenario="handle\nmetadata rate=1000\ndata rc=3\n")
    assert sum(c.startswith("GetData") for c in calls(r)) == 2
    # 0: one request, no sleep; a value on the third request within 2 s.
    r = run(tool, ["value", "--timeout", "0", "m"], scenario=READY + "data rc=3\n")
    assert sum(c.startswith("GetData") for c in calls(r)) == 1
    r = run(tool, ["value", "m"], scenario=READY + "data rc=3\ndata null\ndata number=3\n")
    assert r.stdout == b"3" and sum(c.startswith("GetData") for c in calls(r)) == 3


@pytest.mark.parametrize("variant, why", [
    (None, "could not be loaded"),
    ("testlib/no-ZMXMonAPIGetData", "lacks an entry point"),
])
def test_a_library_not_ready_ends_with_2(tool, variant, why):
    install(tool, variant)
    for command in (["value", "m"], ["discover"], ["export", "-o", str(tool.tmp / "x.prom"), 'm "a"']):
        r = run(tool, command, scenario=READY)
        line = (export_reason if command[0] == "export" else reason)("monitor API library not ready: zmxmonap " + why)
        assert (r.code, r.stdout, r.stderr) == (2, b"", line)
    r = run(tool, ["check", "m"], scenario=READY)
    assert (r.code, r.stderr) == (3, b"")
    assert r.stdout == b"ZMXCHECK UNKNOWN - monitor API library not ready: zmxmonap " + why.encode() + b"\n"
    assert not (tool.tmp / "x.prom").exists()


def test_members_reach_the_library_in_compunicode(tool):
    install(tool)
    scenario = READY + "data number=1\n"
    # Empty arguments (the Zabbix agent's empty key parameters) are left out;
    # after "--" a member may begin with '-'. Any character gets through,
    # on Windows too (the UTF-16 command line, not the ANSI argv).
    members = ["x", "\u00e9\u20ac", "\u4000", "\U0001F600", "-5"]
    r = run(tool, ["value", "--"] + members[:2] + ["", ""] + members[2:] + [""], scenario=scenario)
    assert journal_paths(r) == [path_block([encode(m) for m in members])]
    # --cim names the instance; the program quotes and escapes its value.
    r = run(tool, ["value", "--cim", 'Win32_Service.Name=a"b\\c', "State"], scenario=scenario)
    assert journal_paths(r) == [path_block([encode(m) for m in
                                            ["DUNMORL", "ROOT\\CIMV2", 'Win32_Service.Name="a\\"b\\\\c"', "State"]])]
    # A class's one instance is named as it is.
    r = run(tool, ["value", "--cim", "Win32_OperatingSystem=@", "Caption"], scenario=scenario)
    assert journal_paths(r) == [path_block([encode(m) for m in
                                            ["DUNMORL", "ROOT\\CIMV2", "Win32_OperatingSystem=@", "Caption"]])]


NODES = ("nodelist\n"
         "node guihex=%s symbolichex=%s leaf=1 type=1\n"
         "node gui=\"Print Spooler\" symbolic=%s leaf=0 type=0\n"
         "node gui=\"OS\" symbolic=\"Win32_OperatingSystem=@\" leaf=0 type=2\n"
         % (hexed("q\"b\\\x01\x7f\u00e9"), hexed("\U0001F600\udc00"), quote('Win32_Service.Name="a\\"b"')))


def test_discover_as_zabbix_discovery_and_plain_json(tool):
    install(tool)
    r = run(tool, ["discover", "--", "a", ""], scenario=NODES)
    assert (r.code, r.stderr) == (0, b"")
    assert r.stdout == (
        '[{"{#NAME}":"\U0001F600\ufffd","{#GUINAME}":"q\\"b\\\\\\u0001\\u007F\u00e9","{#LEAF}":"1"},'
        '{"{#NAME}":"Win32_Service.Name=\\"a\\\\\\"b\\"","{#GUINAME}":"Print Spooler","{#LEAF}":"0",'
        '"{#CIMCLASS}":"Win32_Service","{#CIMKEY}":"Name","{#CIMVALUE}":"a\\"b"},'
        '{"{#NAME}":"Win32_OperatingSystem=@","{#GUINAME}":"OS","{#LEAF}":"0","{#CIMCLASS}":"Win32_OperatingSystem"}]'
    ).encode()
    assert journal_paths(r) == [path_block([encode("a")])]
    r = run(tool, ["discover", "--json", "a"], scenario=NODES)
    assert json.loads(r.stdout) == [
        {"name": "\U0001F600\ufffd", "gui_name": "q\"b\\\x01\x7f\u00e9", "leaf": True, "type": "number"},
        {"name": 'Win32_Service.Name="a\\"b"', "gui_name": "Print Spooler", "leaf": False, "type": "none",
         "cim_class": "Win32_Service", "cim_key": "Name", "cim_value": 'a"b'},
        {"name": "Win32_OperatingSystem=@", "gui_name": "OS", "leaf": False, "type": "string",
         "cim_class": "Win32_OperatingSystem"},
    ]
    assert run(tool, ["discover", "a"], scenario="nodelist\n").stdout == b"[]"
    for scenario in ("nodelist rc=1\n", "nodelist null\n"):
        r = run(tool, ["discover", "a", "b"], scenario=scenario)
        assert (r.code, r.stdout, r.stderr) == (1, b"", reason("no node list: a,b"))


@pytest.mark.parametrize("args, data, code, line", [
    ([], "number=15", 0, "OK - m = 15 | 'm'=15;;;;"),
    (["-w", "10", "-c", "20"], "number=15", 1, "WARNING - m = 15 | 'm'=15;10;20;;"),
    (["-w", "10", "-c", "20"], "number=25.5", 2, "CRITICAL - m = 25.5 | 'm'=25.5;10;20;;"),
    (["-w", "10:", "-c", "5:"], "number=7", 1, "WARNING - m = 7 | 'm'=7;10:;5:;;"),
    (["-w", "~:10", "-c", "@0:3"], "number=2", 2, "CRITICAL - m = 2 | 'm'=2;~:10;@0:3;;"),
    (["-w", "10:20", "-u", "%", "-l", "it's a=b"], "number=15", 0,
     "OK - it's a=b = 15% | 'it''s a_b'=15%;10:20;;;"),
    (["-e", "Running"], "string=\"Running\"", 0, "OK - m = Running"),
    (["-e", "Running"], "string=\"Stopped\"", 2, "CRITICAL - m = Stopped (expected Running)"),
    (["-l", "s"], "string=\"a|b\\nc\"", 0, "OK - s = a/b c"),
    (["-w", "1"], "string=\"x\"", 3, "UNKNOWN - not a number (\"x\"): m"),
    (["-w", "1", "--timeout", "0"], "rc=3", 3, "UNKNOWN - no value within 0 s: m"),
    (["-w", "1:0"], "number=1", 3, "UNKNOWN - usage: range start above its end: 1:0"),
    (["-x", "1"], "number=1", 3, "UNKNOWN - usage: unknown option -x for check; zmxcheck --help shows the options"),
])
def test_check_states_output_and_performance_data(tool, args, data, code, line):
    install(tool)
    r = run(tool, ["check"] + args + ["m"], scenario=READY + "data %s\n" % data, lang="de_DE.UTF-8")
    assert (r.code, r.stdout, r.stderr) == (code, ("ZMXCHECK " + line + "\n").encode(), b"")


EXPORT = ("nodelist\n" + 'node gui="A" symbolic="C:"\n' + 'node gui="B" symbolic="a\\"b\\\\c\\nd"\n'
          "handle handle=1\nhandle handle=2\nhandle handle=3\nmetadata rate=50\n"
          'data number=87.5\ndata string="Running"\ndata rc=3\n')
UP = (b"# HELP zmxcheck_up 1 when the monitor of the line named by metric had a value, 0 when not (a comment says why)\n"
      b"# TYPE zmxcheck_up gauge\n")
LINES = ['zmx disk-free "BRESKOTA" "LogicalDisk" {disk} "% Free Space"', 'zmx_page "P" "_Total"']


def test_export_writes_the_exposition_and_replaces_the_file_whole(tool):
    install(tool)
    target = tool.tmp / "out" / "zmx.prom"
    target.parent.mkdir()
    target.write_text("old\n")
    r = run(tool, ["export", "-o", tool.path_for_tool(target), "--timeout", "0.1", "zmx_disk \"BRESKOTA\" "
                   "\"LogicalDisk\" {disk} \"% Free Space\"", 'zmx_page "P" "_Total"'], scenario=EXPORT)
    assert (r.code, r.stdout) == (1, b"")
    assert r.stderr == export_reason("zmx_page: no value within 0.1 s: P,_Total")
    assert target.read_bytes() == (
        b'# HELP zmx_disk BRESKOTA,LogicalDisk,{disk},% Free Space\n'
        b'# TYPE zmx_disk gauge\n'
        b'zmx_disk{disk="C:"} 87.5\n'
        b'zmx_disk{disk="a\\"b\\\\c\\nd",value="Running"} 1\n'
        + UP +
        b'zmxcheck_up{metric="zmx_disk",disk="C:"} 1\n'
        b'zmxcheck_up{metric="zmx_disk",disk="a\\"b\\\\c\\nd"} 1\n'
        b'zmxcheck_up{metric="zmx_page"} 0\n'
        b'# zmxcheck: zmx_page: no value within 0.1 s: P,_Total\n')
    assert os.listdir(target.parent) == ["zmx.prom"]  # no temporary file left
    paths = journal_paths(r)
    assert paths[0] == path_block([encode("BRESKOTA"), encode("LogicalDisk")])
    assert paths[1:] == [path_block([encode(m) for m in p]) for p in (
        ["BRESKOTA", "LogicalDisk", "C:", "% Free Space"], ["BRESKOTA", "LogicalDisk", 'a"b\\c\nd', "% Free Space"],
        ["P", "_Total"])]
    # The monitors were read together: the rate's steps once, not once each.
    assert sum(c.startswith("GetData") for c in calls(r)) <= 3 + 3


def test_export_from_a_configuration_file_and_its_failures(tool):
    install(tool)
    target = tool.tmp / "zmx.prom"
    config = tool.tmp / "export.conf"
    config.write_bytes(b"# monitors\r\n\r\nzmx_a \"m\"\r\n")
    r = run(tool, ["export", "-o", tool.path_for_tool(target), "--config", tool.path_for_tool(config)],
            scenario=READY + "data number=2\n")
    assert (r.code, r.stderr) == (0, b"")
    assert target.read_bytes() == b"# HELP zmx_a m\n# TYPE zmx_a gauge\nzmx_a 2\n" + UP + b"zmxcheck_up{metric=\"zmx_a\"} 1\n"
    # A line that is no configuration, a file that cannot be read: 3, and the
    # file stays as it was. A listing that fails gives zmxcheck_up 0.
    config.write_text('zmx_a "m"\nzmx_b m\n')
    r = run(tool, ["export", "-o", tool.path_for_tool(target), "--config", tool.path_for_tool(config)], scenario=READY)
    assert (r.code, r.stderr) == (3, export_reason("usage: %s: line 2: members are written in double quotes"
                                            % tool.path_for_tool(config)))
    r = run(tool, ["export", "-o", tool.path_for_tool(target), "--config", tool.path_for_tool(tool.tmp / "none")])
    assert r.code == 3 and b"cannot be read" in r.stderr
    assert target.read_bytes().startswith(b"# HELP zmx_a m\n# TYPE zmx_a gauge\nzmx_a 2\n")
    r = run(tool, ["export", "-o", tool.path_for_tool(target), 'zmx_c "x" {i} "y"'], scenario="nodelist rc=1\n")
    assert (r.code, r.stderr) == (1, export_reason("zmx_c: no node list: x"))
    assert target.read_bytes() == UP + b'zmxcheck_up{metric="zmx_c"} 0\n# zmxcheck: zmx_c: no node list: x\n'
    # A folder that does not exist: 4, nothing written.
    missing = tool.tmp / "no" / "zmx.prom"
    r = run(tool, ["export", "-o", tool.path_for_tool(missing), 'zmx_a "m"'], scenario=READY + "data number=2\n")
    assert (r.code, r.stderr) == (4, export_reason("the file could not be written: " + tool.path_for_tool(missing)))


@pytest.mark.parametrize("config", ["empty", "comments", "device", "fifo"])
def test_export_refuses_a_configuration_without_monitors_and_keeps_the_old_file(tool, config):
    """A file without a single sample would wipe out the last one's series,
    zmxcheck_up among them, so that no alert could fire. A FIFO or a device
    is no configuration: refused at once, never waited on."""
    install(tool)
    target = tool.tmp / "zmx.prom"
    target.write_bytes(b"old\n")
    path = tool.tmp / "export.conf"
    if config == "fifo":
        os.mkfifo(path)
    elif config == "device":
        path = "/dev/null"
    else:
        path.write_bytes(b"" if config == "empty" else b"# nothing yet\r\n\n   \n")
    r = run(tool, ["export", "-o", tool.path_for_tool(target), "--config", tool.path_for_tool(path)],
            scenario=READY, timeout=30)
    why = "no monitor is named" if config in ("empty", "comments") else "cannot be read"
    assert (r.code, r.stdout) == (3, b"") and why.encode() in r.stderr
    assert target.read_bytes() == b"old\n"


def test_a_series_and_its_up_come_from_the_first_line_that_gives_them(tool):
    """Two lines give the same series, the first failing: the second is left
    out with its reason, not written beside the first line's zmxcheck_up 0."""
    install(tool)
    target = tool.tmp / "zmx.prom"
    r = run(tool, ["export", "-o", tool.path_for_tool(target), "--timeout", "0", 'm "A" "B"', 'm "A" "C"',
                   'n "X" {x} "V"', 'n "X" {x} "W"'],
            scenario="handle rc=1\nhandle handle=2\nmetadata rate=50\ndata number=5\n" + EXPORT.split("handle")[0])
    assert r.code == 1
    assert r.stderr == export_reason("m: line 2 gives the same series as line 1") + \
        export_reason('n: line 4 gives the same series as line 3') * 2 + export_reason("m: unknown monitor: A,B")
    assert target.read_bytes() == (
        b'# HELP n X,{x},V\n# TYPE n gauge\nn{x="C:"} 5\nn{x="a\\"b\\\\c\\nd"} 5\n' + UP +
        b'zmxcheck_up{metric="m"} 0\n'
        b'zmxcheck_up{metric="n",x="C:"} 1\nzmxcheck_up{metric="n",x="a\\"b\\\\c\\nd"} 1\n'
        b'# zmxcheck: m: line 2 gives the same series as line 1\n'
        b'# zmxcheck: n: line 4 gives the same series as line 3\n'
        b'# zmxcheck: n: line 4 gives the same series as line 3\n'
        b'# zmxcheck: m: unknown monitor: A,B\n')


def file_size_limit():
    import resource
    resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024))


def test_a_file_size_limit_fails_the_write_instead_of_ending_the_run(tool):
    """ulimit -f: the write past it fails (its signal would end the program
    at its default): standard output not written ends with 4 and a reason,
    an export leaves its old file and no temporary one behind."""
    install(tool)
    many = "nodelist generate=60\nhandle\nmetadata rate=50\ndata number=1234567.5\n"
    r = run(tool, ["discover", "a"], scenario=many, preexec=file_size_limit)
    assert (r.code, len(r.stdout), r.stderr) == (4, 1024, reason("standard output could not be written"))
    folder = tool.tmp / "out"
    folder.mkdir()
    (folder / "zmx.prom").write_bytes(b"old\n")
    target = tool.path_for_tool(folder / "zmx.prom")
    r = run(tool, ["export", "-o", target, 'zmx_a "a" {i} "v"'], scenario=many, preexec=file_size_limit)
    assert (r.code, r.stderr) == (4, export_reason("the file could not be written: " + target))
    assert os.listdir(folder) == ["zmx.prom"] and (folder / "zmx.prom").read_bytes() == b"old\n"


def test_a_file_name_that_windows_text_cannot_carry_as_utf8_is_refused(tool):
    """A lone surrogate in a Windows command line reads as U+FFFD in UTF-8:
    -o and --config would name another file. Started by a script, which can
    put one there."""
    if not tool.windows:
        pytest.skip("Windows only: Linux names are bytes, passed on as they are")
    exe = install(tool)
    config = tool.tmp / "c.conf"
    config.write_text('m "a"\n')
    script = tool.tmp / "lone.js"
    script.write_text('var line = "\\"%s\\" export -o \\"%s" + String.fromCharCode(0xD800) + ".prom\\" --config %s";\r\n'
                      'WScript.Quit(WScript.CreateObject("WScript.Shell").Run(line, 0, true));\r\n'
                      % tuple(tool.path_for_tool(p).replace("\\", "\\\\") for p in (exe, tool.tmp / "w", config)))
    r = run_windows(["cscript", "//nologo", to_windows(script)], tool.tmp)
    assert r.code == 3
    assert [p.name for p in tool.tmp.iterdir() if p.suffix == ".prom"] == []


BATCH = ('nodelist\n'
         'node gui="A B" symbolic="Win32_Service.Name=\\"a\\\\\\"b\\""\n'
         'node gui="C" symbolic="C:"\n'
         'nodelist\nnode gui="/" symbolic="/"\n'
         'nodelist rc=1\n'
         'handle handle=1\nhandle handle=2\nhandle handle=3\nhandle handle=4\nmetadata rate=50\n'
         'data string="Running"\ndata number=87.5\ndata number=2\ndata rc=3\n')
BATCH_LINES = ['svc "DUNMORL" "ROOT\\\\CIMV2" "Win32_Service" {s} "State"', 'disks "BRESKOTA" "LogicalDisk" {d}',
               'free "B" "/" "Free Megabytes" *1048576', 'page "P"', 'gone "x" {i} "y"']


def test_batch_prints_one_document_with_every_reason_inside(tool):
    install(tool)
    r = run(tool, ["batch", "--timeout", "0.1"] + BATCH_LINES, scenario=BATCH)
    # Nothing on standard error: the agent would join it to the document.
    assert (r.code, r.stderr) == (1, b"")
    assert json.loads(r.stdout) == {
        "svc": [{"id": "Win32_5FService_2EName_3D_22a_5C_22b_22", "name": 'Win32_Service.Name="a\\"b"',
                 "gui_name": "A B", "cim_class": "Win32_Service", "cim_key": "Name", "cim_value": 'a"b',
                 "value": "Running"},
                {"id": "C_3A", "name": "C:", "gui_name": "C", "value": 87.5}],
        "disks": [{"id": "_2F", "name": "/", "gui_name": "/"}],
        "free": {"value": 2097152},
        "page": {"error": "no value within 0.1 s: P"},
        "gone": {"error": "no node list: x"}}
    assert list(json.loads(r.stdout)) == ["svc", "disks", "free", "page", "gone"]
    # One wait for all: the listings, then each monitor opened once.
    assert [c.split(" ")[0] for c in calls(r)].count("GetHandle") == 4
    # Lines that give no document: 3 with the reason, the library not loaded.
    config = tool.tmp / "batch.conf"
    config.write_text('a "x"\na "y"\n')
    r = run(tool, ["batch", "--config", tool.path_for_tool(config)], scenario=READY)
    assert (r.code, r.stdout, r.stderr) == (3, b"", reason("usage: %s: line 2: the name a is given twice"
                                                           % tool.path_for_tool(config)))
    assert calls(r) == []
    # No library: no document, and the reason is what the agent reads.
    (tool.dir / tool.library_file).unlink()
    r = run(tool, ["batch", 'a "x"'])
    assert (r.code, r.stdout, r.stderr) == (2, b"", reason("monitor API library not ready: zmxmonap could not be loaded"))


def test_the_shipped_export_configuration_passes_promtool(tool):
    """Every family with its help and type, base units: promtool's lint
    prints nothing, for the live monitors of either build."""
    install(tool, "live")
    target = tool.tmp / "zmxmondm.prom"
    config = ROOT / "engines" / "prometheus" / "zmxcheck-export.conf"
    r = run(tool, ["export", "-o", tool.path_for_tool(target), "--config", tool.path_for_tool(config)])
    assert r.code in (0, 1), r
    text = target.read_bytes()
    lint = subprocess.run(["promtool", "check", "metrics"], input=text, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=60)
    assert (lint.returncode, lint.stdout) == (0, b""), text
    assert b"# HELP zmx_logical_disk_free_bytes " in text and b"_megabytes" not in text
    # A service is labelled by its name (Wine's service manager has some).
    assert b'service="Win32_Service' not in text
    if tool.windows:
        assert re.search(rb'\nzmx_service_state\{service="[^".]+",value="(Running|Stopped)"\} 1\n', text), text


def test_output_that_cannot_be_written_is_a_failure(tool):
    install(tool)
    # A full device: the value is lost, and the engine must not read a
    # success (value: 4 with a reason; check: UNKNOWN, its only way to fail).
    for args, code, err in ((["value", "m"], 4, reason("standard output could not be written")),
                            (["check", "m"], 3, b"")):
        with open("/dev/full", "wb") as full:
            r = run(tool, args, scenario=READY + "data number=1\n", stdout=full)
        assert (r.code, r.stderr) == (code, err)


def test_usage(tool):
    install(tool)
    for args in (["--help"], ["value", "--help"], ["check", "-w", "1", "-h"]):
        r = run(tool, args)
        assert r.code == 0 and r.stdout.startswith(b"zmxcheck 1.0.0: ") and b"\nusage:\n  zmxcheck value" in r.stdout
        assert b"\r" not in r.stdout and r.stderr == b""
    r = run(tool, ["--version"])
    assert (r.code, r.stdout, r.stderr) == (0, b"zmxcheck 1.0.0\n", b"")
    # A Zabbix item runs value and discover: their reasons carry the prefix
    # its error check looks for. A command line with no command, or one it
    # does not know, is a person's: the program's name.
    for args, err in ([[], export_reason("usage: a command is needed (value, discover, check, export, batch); "
                                          "zmxcheck --help shows them")],
                      [["valeu", "m"], export_reason("usage: unknown command valeu; zmxcheck --help shows the commands")],
                      [["value"], reason("usage: no monitor given")],
                      [["value", "--timeout", "1,5", "m"], reason("usage: --timeout takes seconds from 0 to 3600: 1,5")],
                      [["value", "--timeout"], reason("usage: --timeout needs a value")],
                      # An unknown option is named as one, also in last place.
                      [["value", "--foo"], reason("usage: unknown option --foo for value; zmxcheck --help shows the options")],
                      [["discover", "--timeout", "1"],
                       reason("usage: unknown option --timeout for discover; zmxcheck --help shows the options")],
                      [["export", 'm "a"'], export_reason("usage: export needs -o FILE")]):
        r = run(tool, args, scenario=READY)
        assert (r.code, r.stdout, r.stderr) == (3, b"", err)
        assert calls(r) == []  # the library is not even loaded


# Cases whose bytes must not depend on the build: (library, arguments, scenario).
SAME_BYTES = [
    ("testlib", ["value", "m"], READY + "data number=0.30000000000000004\n"),
    ("testlib", ["value", "m"], READY + "data stringhex=%s\n" % hexed("\u00e9\U0001F600\n")),
    ("testlib", ["value", "--timeout", "0.1", "m"], READY + "data rc=3\n"),
    ("testlib", ["discover", "a"], NODES),
    ("testlib", ["discover", "--json", "a"], NODES),
    ("testlib", ["check", "-w", "10", "-c", "20", "-u", "B", "m"], READY + "data number=1e-7\n"),
    ("testlib", ["check", "-e", "Running", "m"], READY + "data string=\"Paused\"\n"),
    ("testlib", ["export", "-o", "@FILE", "--timeout", "0.1"] + LINES, EXPORT),
    ("testlib", ["batch", "--timeout", "0.1"] + BATCH_LINES, BATCH),
    ("live", ["value", "TALVIK", "2872344983"], None),
    ("live", ["value", "nope"], None),
    ("live", ["discover"], None),
    ("live", ["discover", "BRESKOTA"], None),
    ("live", ["discover", "--json", "DUNMORL", "ROOT\\CIMV2"], None),
    ("live", ["discover", "--cim", "Win32_OperatingSystem"], None),
    ("live", ["check", "-c", "@0:0", "-l", "processors", "TALVIK", "2872344983"], None),
    ("live", ["export", "-o", "@FILE", 'zmx_cpus "TALVIK" "2872344983"', 'zmx_none "BRESKOTA" "Nope"'], None),
    ("live", ["batch", 'cpus "TALVIK" "2872344983"', 'none "BRESKOTA" "Nope"', 'roots "BRESKOTA" {n}'], None),
]


@pytest.mark.skipif(not (is_built("native") and is_built("win32")), reason="needs the native and win32 builds")
def test_both_builds_give_the_same_bytes(tmp_path):
    results = {}
    for build in ("native", "win32"):
        (tmp_path / build).mkdir()
        tool = Tool(build, tmp_path / build)
        install(tool, None)
        got = []
        for n, (library, args, scenario) in enumerate(SAME_BYTES):
            tool.install_library(library)
            target = tool.tmp / ("case%d.prom" % n)
            args = [tool.path_for_tool(target) if a == "@FILE" else a for a in args]
            r = run(tool, args, scenario=scenario, lang="de_DE.UTF-8")
            exported = target.read_bytes() if target.exists() else None
            got.append((args[0], r.code, r.stdout, r.stderr, exported))
        results[build] = got
    for case, native, win32 in zip(SAME_BYTES, results["native"], results["win32"]):
        assert native == win32, case
    # The live cases hold values, not reasons.
    assert results["native"][9][2].isdigit()
    assert results["native"][15][2].startswith(b"ZMXCHECK OK - processors = ")
