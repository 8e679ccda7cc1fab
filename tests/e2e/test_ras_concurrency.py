"""Many processes appending to one trace log at once: no line may be torn.

Each writer (zmx_raswriter) puts its records through RAS, one append per
record; processes do not coordinate, and each may rotate the log to its
backup. Lost records are expected with rotation on (a backup replaced by
another process's rotation), torn or merged lines never are.

Builds are taken from ZMX_RAS_BINS ("native=DIR,win32=DIR", DIR being a
build's bin folder) or from build/native/bin and build/win32/bin.
"""
import os
import re
import subprocess
from pathlib import Path

import pytest

from conftest import to_windows

ROOT = Path(__file__).resolve().parents[2]
WINE_RUN = ROOT / "tools" / "wine-run.sh"
WRITERS = 8
RECORDS = 500

LINE = re.compile(
    rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [0-9a-f]+\.[0-9a-f]+ - raswriter:42  "
    rb"w(\d+) r(\d+) n(\d+) ([a-z]*) end")


def build_bins():
    given = os.environ.get("ZMX_RAS_BINS")
    if given:
        pairs = [item.split("=", 1) for item in given.split(",") if item]
    else:
        pairs = [(b, str(ROOT / "build" / b / "bin")) for b in ("native", "win32")]
    return {name: Path(folder) for name, folder in pairs}


def writer_exe(build, folder):
    return folder / "testtools" / ("zmx_raswriter.exe" if build == "win32" else "zmx_raswriter")



def check_lines(data, line_end, what):
    """Returns the (writer, record) pairs of a log's bytes; fails on any
    line that is not one whole record."""
    found = []
    if not data:
        return found
    assert data.endswith(line_end), "%s ends inside a record: %r" % (what, data[-80:])
    for line in data[: -len(line_end)].split(line_end):
        m = LINE.fullmatch(line)
        assert m, "torn or merged line in %s: %r" % (what, line[:400])
        writer, record, length, payload = int(m[1]), int(m[2]), int(m[3]), m[4]
        assert length == (record * 37 + writer * 11) % 300, line
        assert payload == bytes([ord("a") + record % 26]) * length, line
        found.append((writer, record))
    return found


@pytest.mark.parametrize("size_limit", [65536, 2147483647], ids=["rotation-64K", "rotation-off"])
@pytest.mark.parametrize("build", ["native", "win32"])
def test_no_torn_lines(build, size_limit, tmp_path):
    folder = build_bins().get(build)
    if folder is None or not writer_exe(build, folder).exists():
        pytest.skip("no %s build of zmx_raswriter" % build)
    exe = writer_exe(build, folder)
    log = tmp_path / "zmxmonit.log"
    backup = tmp_path / "zmxmonit.bak"
    windows = build == "win32"
    env = dict(os.environ, WINEDEBUG="-all")

    def command(*args):
        if windows:
            return [str(WINE_RUN), str(exe), to_windows(log)] + [str(a) for a in args]
        return [str(exe), str(log)] + [str(a) for a in args]

    if windows:
        # One run first, so that the prefix and its server are up and the
        # writers start together rather than one server start apart.
        subprocess.run(command(size_limit, 0, 0), env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300, check=True)

    def round_of_writers():
        """The exit status of each writer, all started at once on fresh files."""
        for path in [log, backup] + list(tmp_path.glob("w*.out")) + list(tmp_path.glob("w*.err")):
            path.unlink(missing_ok=True)
        procs = []
        for writer in range(WRITERS):
            # Output to files: Wine's background services may hold a pipe open.
            with open(tmp_path / ("w%d.out" % writer), "wb") as out, \
                    open(tmp_path / ("w%d.err" % writer), "wb") as err:
                procs.append(subprocess.Popen(command(size_limit, RECORDS, writer), env=env,
                                              stdin=subprocess.DEVNULL, stdout=out, stderr=err))
        return [proc.wait(timeout=600) for proc in procs]

    def stderr_of(writer):
        return (tmp_path / ("w%d.err" % writer)).read_bytes()[-2000:]

    def wine_failed(writer):
        # The writer itself ends with 0 (or 2 for a wrong command line).
        # Exit 1 with one of these on stderr is Wine failing to run it or to
        # reach its server; such a round says nothing about the log.
        err = stderr_of(writer)
        return err.startswith(b"wine: ") or b"wine client error" in err

    statuses = round_of_writers()
    failed = [w for w, status in enumerate(statuses) if status == 1 and windows and wine_failed(w)]
    if failed:
        print("\nWine failed to run a writer (%r); the round is run again" % stderr_of(failed[0]))
        statuses = round_of_writers()
    for writer, status in enumerate(statuses):
        assert status == 0, "writer %d exited %d; stderr: %r" % (writer, status, stderr_of(writer))

    line_end = b"\r\n" if windows else b"\n"
    found = check_lines(log.read_bytes() if log.exists() else b"", line_end, "log")
    found += check_lines(backup.read_bytes() if backup.exists() else b"", line_end, "backup")
    # A record whose file could not be opened went to its writer's standard
    # output (text mode, so CR LF under Windows too); it must be whole there.
    on_stdout = []
    for writer in range(WRITERS):
        on_stdout += check_lines((tmp_path / ("w%d.out" % writer)).read_bytes(), line_end, "stdout")
    assert len(set(found)) == len(found), "a record was written twice"
    written = WRITERS * RECORDS
    errors = b"".join((tmp_path / ("w%d.err" % w)).read_bytes() for w in range(WRITERS))
    print("\n%s sizeLimit=%d: %d of %d records in log+backup, %d on stdout, %d delete and %d rename messages"
          % (build, size_limit, len(found), written, len(on_stdout),
             errors.count(b"unable to delete backup file"), errors.count(b"unable to rename file")))
    if size_limit == 2147483647:
        assert len(found) + len(on_stdout) == written
    else:
        assert 0 < len(found) <= written
