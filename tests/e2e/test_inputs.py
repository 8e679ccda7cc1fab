"""What the tool reads from its surroundings at start-up and how far it
trusts it: the settings file (its size, its sharing, its text mode), response
files named on the command line, and an executable path too long for the
buffer the program directory is taken from."""
import os
import shutil

import pytest

from helpers import probe_fields, to_windows

GIB = 1 << 30
SETTINGS_CAP = 64 * 1024
RESPONSE_CAP = 1024 * 1024


def sparse(path, head, size):
    """A file of size bytes that begins with head; the rest is a hole."""
    with open(path, "wb") as f:
        f.write(head)
        f.truncate(size)


def files_under(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*"))


@pytest.mark.parametrize("size, cleared", [(SETTINGS_CAP, True), (SETTINGS_CAP + 1, False), (GIB, False)],
                         ids=["64 KiB", "64 KiB + 1", "1 GiB"])
def test_settings_file_beyond_its_cap_cannot_be_read(tool, size, cleared):
    # The file asks for Clear on its first line; past the cap it is not read
    # at all, as if it could not be opened, and the run goes on unharmed.
    tool.install_library()
    sparse(tool.dir / "zmxmonit.dbg", b"Clear=true\n", size)
    log = tool.dir / "zmxmonit.log"
    log.write_bytes(b"old\n")
    r = tool.run(["-help"], scenario="")
    assert r.code == tool.exit_code(-99) and r.stderr == b""
    assert log.read_bytes() == (b"" if cleared else b"old\n")


@pytest.mark.parametrize("size, failed", [(RESPONSE_CAP, b"0"), (RESPONSE_CAP + 1, b"1"), (GIB, b"1")],
                         ids=["1 MiB", "1 MiB + 1", "1 GiB"])
def test_response_file_beyond_its_cap_cannot_be_read(tool, size, failed):
    sparse(tool.work / "big.rsp", b"-S:fromfile ", size)
    probe = tool.bin / "testtools" / ("zmx_envprobe.exe" if tool.windows else "zmx_envprobe")
    r = tool.run(["@big.rsp", "-L:after"], program=probe)
    f = probe_fields(r.stdout)
    assert (f["responseFileFailed"], f["optionL"]) == (failed, b"after")
    assert f["optionS"] == (b"(none)" if failed == b"1" else b"fromfile")


def chain(folder):
    """f0 names f1, which names f2, ... up to f29: the innermost file read
    sets -L last."""
    for i in range(30):
        (folder / ("f%d" % i)).write_bytes(b"-L:f%d @f%d" % (i, i + 1))
    return "@f0"


def fan(folder):
    """all names f1 ... f300, and counts as the first file read."""
    for i in range(1, 301):
        (folder / ("f%d" % i)).write_bytes(b"-L:f%d" % i)
    (folder / "all").write_bytes(b" ".join(b"@f%d" % i for i in range(1, 301)))
    return "@all"


@pytest.mark.parametrize("make, last", [(chain, b"f15"), (fan, b"f255")], ids=["16 deep", "256 files"])
def test_response_files_stop_at_their_bounds(tool, make, last):
    probe = tool.bin / "testtools" / ("zmx_envprobe.exe" if tool.windows else "zmx_envprobe")
    r = tool.run([make(tool.work), "-S:after"], program=probe)
    f = probe_fields(r.stdout)
    assert r.code == 0
    assert (f["optionL"], f["optionS"], f["responseFileFailed"]) == (last, b"after", b"1")


def test_devices_and_huge_files_on_the_tool_command_line(tool):
    tool.install_library()
    sparse(tool.work / "big.rsp", b"", GIB)
    zero = "Z:\\dev\\zero" if tool.windows else "/dev/zero"
    r = tool.run(["-help", "@" + zero, "@big.rsp"], scenario="")
    assert r.code == tool.exit_code(-99) and r.stderr == b""


def test_settings_cap_counts_the_bytes_of_the_file(tool):
    # CR LF lines: 65,847 bytes in the file, 65,536 once each CR LF is one
    # line end. The file is larger than the cap, so it is not read.
    tool.install_library()
    lines = [b"Clear=true"] + [b"#" * 210] * 309
    lines.append(b"#" * (SETTINGS_CAP - sum(len(line) + 1 for line in lines) - 1))
    text = b"\r\n".join(lines) + b"\r\n"
    assert len(text.replace(b"\r\n", b"\n")) == SETTINGS_CAP and len(text) == 65847
    (tool.dir / "zmxmonit.dbg").write_bytes(text)
    log = tool.dir / "zmxmonit.log"
    log.write_bytes(b"old\n")
    r = tool.run(["-help"], scenario="")
    assert r.code == tool.exit_code(-99)
    assert log.read_bytes() == b"old\n"


@pytest.mark.timeout(60)
def test_fifos_in_place_of_the_settings_and_a_response_file_do_not_stall(tool):
    # Opening a FIFO for reading waits for a writer; neither is read (Wine
    # shows the Windows build a FIFO as a pipe, no file on a disk).
    tool.install_library()
    os.mkfifo(tool.dir / "zmxmonit.dbg")
    os.mkfifo(tool.work / "opts.rsp")
    (tool.dir / "zmxmondm.dbg").write_bytes(b"")
    r = tool.run(["-help", "@opts.rsp"], scenario="", timeout=20)
    assert r.code == tool.exit_code(-99)
    probe = tool.bin / "testtools" / ("zmx_envprobe.exe" if tool.windows else "zmx_envprobe")
    f = probe_fields(tool.run(["@opts.rsp", "-L:after"], program=probe, timeout=20).stdout)
    assert (f["responseFileFailed"], f["optionL"]) == (b"1", b"after")


def test_settings_file_held_open_for_writing_is_still_read(tool):
    # Another process appending to the settings file must not hide it: it
    # is opened as fopen opens a file for reading.
    tool.install_library()
    settings = tool.dir / "zmxmonit.dbg"
    settings.write_bytes(b"Clear=true\n")
    log = tool.dir / "zmxmonit.log"
    log.write_bytes(b"old\n")
    if tool.windows:
        r = tool.run(["-help"], scenario="",
                     around=[str(tool.bin / "testtools" / "zmx_holdopen.exe"), to_windows(settings)])
    else:
        with open(settings, "ab"):
            r = tool.run(["-help"], scenario="")
    assert r.code == tool.exit_code(-99)
    assert log.read_bytes() == b""


def test_ctrl_z_ends_the_settings_text_on_windows(tool):
    # Text mode of the Windows run-time library: the lines behind a Ctrl-Z
    # are not there. Linux reads them.
    tool.install_library()
    (tool.dir / "zmxmonit.dbg").write_bytes(b"FileMax=4K\r\n\x1a\r\nClear=true\r\n")
    log = tool.dir / "zmxmonit.log"
    log.write_bytes(b"old\n")
    r = tool.run(["-help"], scenario="")
    assert r.code == tool.exit_code(-99)
    assert log.read_bytes() == (b"old\n" if tool.windows else b"")


@pytest.mark.parametrize("length", [257, 300], ids=["cut in the file name", "cut in the folder name"])
def test_executable_path_that_does_not_fit_gives_no_log_directory(tool, length):
    # More than the executable path's buffer holds (254 characters and its
    # terminator). Where the cut lands inside the name of the tool's folder,
    # what is left names the folder above it as the tool's. The working
    # directory and that parent folder each hold a switch file, a settings
    # file that asks for Clear, and a log; none of them may be used, and
    # nothing may appear there, beside them, or beside the tool. The library
    # also lies on the search path, where a 300-character tool still finds it.
    name = tool.exe.name
    room = length - len(tool.path_for_tool(tool.dir / "x" / name)) + 1
    deep = tool.dir / ("d" * room)
    deep.mkdir()
    assert len(tool.path_for_tool(deep / name)) == length
    for item in tool.dir.iterdir():
        if item.is_file():
            shutil.move(str(item), str(deep / item.name))
    tool.exe = deep / name
    tool.install_library(folder=deep)
    lib = tool.tmp / "lib"
    lib.mkdir()
    tool.install_library(folder=lib)
    env = {"WINEPATH": to_windows(lib)} if tool.windows else {"LD_LIBRARY_PATH": str(lib)}
    for folder in (tool.work, tool.dir):
        (folder / "zmxmondm.dbg").write_bytes(b"")
        (folder / "zmxmonit.dbg").write_bytes(b"Clear=true\n")
        (folder / "zmxmonit.log").write_bytes(b"old\n")
    if not tool.windows:
        # Where a working directory with a backslash appended, as Windows
        # directory texts end, would find the switch file on Linux.
        (tool.tmp / "work\\zmxmondm.dbg").write_bytes(b"")
    before = files_under(tool.tmp)
    launcher = length < 260
    r = tool.run(["-help"], scenario="", env=env, launcher=launcher)
    assert r.code == (tool.exit_code(-99) if launcher else -99 & 0xFF)
    assert b"ZMXMONDM.EXE exiting" not in r.stdout and r.stderr == b""
    for folder in (tool.work, tool.dir):
        assert (folder / "zmxmonit.log").read_bytes() == b"old\n"
    new = [f for f in files_under(tool.tmp) if f not in before and not f.startswith("run")]
    assert new == []
