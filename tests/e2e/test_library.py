"""The wrapper's states as seen from outside: what the tool does when the
library lacks an export or its Init fails, that what the library hands out
goes back to it once, and where the library (and what it imports) is
looked for."""
import os
import re
import shutil
from pathlib import Path

import pytest

from helpers import ROOT, calls, entry_points, node, run_windows, to_windows

ENTRIES = entry_points()


@pytest.mark.parametrize("missing", ENTRIES)
def test_library_lacking_an_export_is_not_ready(tool, missing):
    tool.install_library("testlib/no-" + missing)
    r = tool.run(["-help"], scenario="")
    assert r.code == tool.exit_code(-2)
    assert r.stdout == b"" and r.stderr == b""
    # Init is never called; Term still is, whenever it was resolved.
    expected = [] if missing == "ZMXMonAPITerm" else ["Term outstanding=none -> 0"]
    assert calls(r) == expected


@pytest.mark.parametrize("init", [3, 1, -1, 6])
def test_failed_init_ends_the_run_with_minus_2(tool, init):
    tool.install_library()
    r = tool.run(["-ASCII", "-list", "-path"], scenario="init %d\nnodelist\n" % init)
    assert r.code == tool.exit_code(-2)
    assert r.stdout == b""
    assert calls(r) == ["Init -> %d" % init, "Term outstanding=none -> 0"]


def test_unreadable_scenario_is_reported_by_the_substitute_not_hidden(tool):
    # Guards the harness itself: a broken scenario must not pass as "ready".
    tool.install_library()
    r = tool.run(["-help"], scenario="bogus statement\n")
    assert r.code == tool.exit_code(-2)


# PATH entries that are relative to the working directory, with the folder
# each one names from the working directory "work" (Z: maps the Unix root,
# so "Z:sub" is work\sub). A zmxmonap.dll planted there must not be loaded.
# "rooted" stands for the working directory's path without its drive
# (\tmp\...\work), which names a folder on whatever the current drive is.
RELATIVE_ENTRIES = [(".\\", "work"), ("./", "work"), (".\\.", "work"), ("sub", "work/sub"),
                    (".\\sub", "work/sub"), ("..\\x", "x"), ("Z:sub", "work/sub"), ("rooted", "work")]


@pytest.mark.builds("win32")
@pytest.mark.parametrize("entry, planted", RELATIVE_ENTRIES, ids=[e for e, _ in RELATIVE_ENTRIES])
def test_relative_path_entries_are_not_searched(tool, entry, planted):
    folder = tool.tmp / planted
    folder.mkdir(parents=True, exist_ok=True)
    tool.install_library(folder=folder)
    if entry == "rooted":
        entry = to_windows(tool.work)[2:]
    r = tool.run(["-help"], scenario="", env={"WINEPATH": entry})
    assert r.code == -2 and r.journal == ""


@pytest.mark.builds("win32")
@pytest.mark.parametrize("name, form", [("agent lib", '"{}"'), ("agent lib", '{}'),
                                        ("agent lib", 'C:\\nowhere;"{}";'), ("agent lib", '"{}\\"'),
                                        ("agent;lib", '"{}"'), ("agent;lib", 'C:\\nowhere;"{}";')])
def test_absolute_path_entry_is_searched_quoted_or_not(tool, name, form):
    # Inside quotes a ';' belongs to the folder's name.
    folder = tool.tmp / name
    folder.mkdir()
    tool.install_library(folder=folder)
    r = tool.run(["-help"], scenario="", env={"WINEPATH": form.format(to_windows(folder))})
    assert r.code == -99
    assert calls(r) == ["Init -> 0", "Term outstanding=none -> 0"]


@pytest.mark.builds("win32")
def test_system_folder_is_searched_before_path(tool):
    # The prefix's system folder holds the ready library, a PATH entry one
    # without Init: the ready one must win. The prefix is the test run's own
    # and the file goes again at the end.
    prefix = Path(os.environ.get("WINEPREFIX", ROOT / "build" / "wineprefix"))
    system = prefix / "drive_c" / "windows" / "system32" / tool.library_file
    assert not system.exists()
    elsewhere = tool.tmp / "elsewhere"
    elsewhere.mkdir()
    tool.install_library("testlib/no-ZMXMonAPIInit", folder=elsewhere)
    try:
        tool.install_library(folder=system.parent)
        r = tool.run(["-help"], scenario="", env={"WINEPATH": to_windows(elsewhere)})
    finally:
        system.unlink()
    assert r.code == -99
    assert calls(r) == ["Init -> 0", "Term outstanding=none -> 0"]


@pytest.mark.builds("win32")
def test_library_imports_come_from_its_own_folder(tool):
    # The library imports zmxapdep.dll; a copy planted in the working
    # directory must lose to the one beside the library, which here lies on
    # PATH, away from the tool.
    folder = tool.tmp / "agent"
    folder.mkdir()
    for name in ("zmxmonap.dll", "zmxapdep.dll"):
        shutil.copy2(tool.bin / "testlib" / "with-dependency" / name, folder / name)
    shutil.copy2(tool.bin / "testlib" / "planted-dependency" / "zmxapdep.dll", tool.work / "zmxapdep.dll")
    r = tool.run(["-help"], scenario="", env={"WINEPATH": to_windows(folder)})
    assert r.code == -99
    assert calls(r) == ["Dependency beside", "Init -> 0", "Term outstanding=none -> 0"]


# Where the library lies (beside the tool or in a PATH folder), where its
# import zmxapdep.dll lies besides a copy planted in the working directory
# and in its folder "2", and what the run must show. The loader's standard
# search takes the working directory before PATH. Wine's loader reads a
# folder named "agent;2" as agent and the relative 2: such a folder is never
# handed to its search, so what lies in it is not found.
IMPORT_CASES = [
    ("beside", "agent", "Dependency beside"),
    ("beside", "agent;2", None),
    ("beside", None, None),
    ("agent;2", "agent;2", None),
]


@pytest.mark.builds("win32")
@pytest.mark.parametrize("library, dependency, expected", IMPORT_CASES,
                         ids=["import on PATH", "import on a PATH entry with ';'", "import nowhere else",
                              "library in a folder with ';'"])
def test_library_imports_never_come_from_the_working_directory(tool, library, dependency, expected):
    (tool.work / "2").mkdir()
    for planted in (tool.work, tool.work / "2"):
        shutil.copy2(tool.bin / "testlib" / "planted-dependency" / "zmxapdep.dll", planted / "zmxapdep.dll")
    # A full entry before the dependency's folder, so that the folder is
    # not the first full entry: each of them must reach the loader's search.
    (tool.tmp / "first").mkdir()
    entries = ["sub", '"%s"' % to_windows(tool.tmp / "first")]
    for name, files in ((library, ["zmxmonap.dll"]), (dependency, ["zmxapdep.dll"])):
        if name is None:
            continue
        folder = tool.dir if name == "beside" else tool.tmp / name
        folder.mkdir(exist_ok=True)
        for file in files:
            shutil.copy2(tool.bin / "testlib" / "with-dependency" / file, folder / file)
        if name != "beside":
            entries.append('"%s"' % to_windows(folder))
    r = tool.run(["-help"], scenario="", env={"WINEPATH": ";".join(dict.fromkeys(entries))})
    if expected:
        assert r.code == -99
        assert calls(r) == [expected, "Init -> 0", "Term outstanding=none -> 0"]
    else:
        assert r.code == -2 and r.journal == ""


RELAYED = ["SetErrorMode", "GetFileAttributesA", "LoadLibraryExA"]


@pytest.mark.builds("win32")
def test_error_mode_covers_every_probe_and_the_load_and_is_restored(tool):
    # The mode that keeps system dialog boxes away (a PATH entry on a drive
    # without a medium raises one) must be set before the first folder is
    # probed and the previous one put back after the load. Wine's relay
    # trace shows the calls in their order.
    folder = tool.tmp / "agent"
    folder.mkdir()
    tool.install_library(folder=folder)
    key = r"HKCU\Software\Wine\Debug"
    run_windows(["reg", "add", key, "/v", "RelayInclude", "/t", "REG_SZ", "/d", ";".join(RELAYED), "/f"], tool.tmp,
                check=True)
    try:
        r = tool.run(["-help"], scenario="", launcher=False, env={
            "WINEDEBUG": "+relay", "WINEPATH": to_windows(tool.tmp / "nowhere") + ";" + to_windows(folder)})
    finally:
        run_windows(["reg", "delete", key, "/v", "RelayInclude", "/f"], tool.tmp)
    assert r.code == -99 & 0xFF
    calls_made = re.findall(rb"Call \w+\.(\w+)\(([^)]*)\)", r.stderr)
    results = re.findall(rb"Ret  \w+\.SetErrorMode\(\) retval=([0-9a-f]+)", r.stderr)
    named = [(name, args) for name, args in calls_made if name.decode() in RELAYED]
    modes = [i for i, (name, _) in enumerate(named) if name == b"SetErrorMode"]
    probes = [i for i, (name, args) in enumerate(named)
              if name == b"GetFileAttributesA" and args.lower().endswith(b'zmxmonap.dll"')]
    loads = [i for i, (name, _) in enumerate(named) if name == b"LoadLibraryExA"]
    assert len(modes) == 2 and len(probes) >= 3 and len(loads) == 1, named
    assert named[modes[0]][1] == b"00008001"  # SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX
    assert modes[0] < min(probes) and max(probes) < loads[0] < modes[1]
    assert named[modes[1]][1] == results[0]  # the mode found before


@pytest.mark.builds("native", "native-asan")
def test_linux_looks_beside_the_tool_before_the_standard_search(tool):
    # A library whose Init fails is reachable through LD_LIBRARY_PATH; the
    # ready one beside the tool must win, so no argument prints the usage.
    elsewhere = tool.tmp / "elsewhere"
    elsewhere.mkdir()
    tool.install_library("testlib", folder=elsewhere)
    tool.install_library("live")
    env = {"LD_LIBRARY_PATH": str(elsewhere)}
    r = tool.run([], scenario="init 3\n", env=env)
    assert r.code == tool.exit_code(-99)
    assert calls(r) == []
    # With nothing beside the tool, the standard search finds that one.
    (tool.dir / tool.library_file).unlink()
    r = tool.run([], scenario="init 3\n", env=env)
    assert r.code == tool.exit_code(-2)
    assert calls(r) == ["Init -> 3", "Term outstanding=none -> 0"]


@pytest.mark.builds("native", "native-asan")
def test_libzmxucd32_comes_from_the_tools_folder_and_nowhere_else(tool):
    # The loader opens the libZMXUCD32.so beside the tool by its full path
    # (through a symbolic link to the tool too: the folder is the real
    # one's). A copy that only LD_LIBRARY_PATH or the working directory
    # offers is not taken: the start fails as with no copy at all.
    tool.install_library()
    scenario = "nodelist\n" + node("Caf\u00e9", "s") + "\n"
    linked = tool.tmp / "linked"
    linked.mkdir()
    (linked / tool.exe.name).symlink_to(tool.exe)
    r = tool.run(["-ASCII", "-list", "-path"], scenario=scenario, program=linked / tool.exe.name)
    assert r.code == 0 and r.stdout.splitlines()[1] == b"\t        - GUI Name      = Caf\xc3\xa9", r
    elsewhere = tool.tmp / "elsewhere"
    elsewhere.mkdir()
    (tool.dir / "libZMXUCD32.so").rename(elsewhere / "libZMXUCD32.so")
    shutil.copy2(elsewhere / "libZMXUCD32.so", tool.work / "libZMXUCD32.so")
    for path in (str(elsewhere), ":" + str(elsewhere)):
        r = tool.run(["-ASCII", "-list", "-path"], scenario=scenario, env={"LD_LIBRARY_PATH": path})
        assert r.code == 127 and r.journal_lines == [], (path, r)
        assert str(tool.dir / "libZMXUCD32.so").encode() + b": cannot open shared object file" in r.stderr, r


@pytest.mark.builds("native", "native-asan")
def test_an_empty_library_path_element_loads_nothing_from_the_working_directory(tool):
    # An empty element of LD_LIBRARY_PATH is the working directory to the
    # loader. The copies planted there would fail the run: a libZMXUCD32.so
    # without the conversions, a zmxmonap whose Init is missing.
    tool.install_library()
    shutil.copy2(tool.bin / "testlib" / "libzmxmonap.so", tool.work / "libZMXUCD32.so")
    tool.install_library("testlib/no-ZMXMonAPIInit", folder=tool.work)
    scenario = "nodelist\n" + node("Caf\u00e9", "s") + "\n"
    for path in (":/usr/local/lib", "/usr/local/lib:", "/usr/local/lib::/usr/lib"):
        r = tool.run(["-ASCII", "-list", "-path"], scenario=scenario, env={"LD_LIBRARY_PATH": path})
        assert r.code == 0 and r.stderr == b"", (path, r)
        assert r.stdout.splitlines()[1] == b"\t        - GUI Name      = Caf\xc3\xa9"


@pytest.mark.builds("native", "native-asan")
@pytest.mark.parametrize("path, found", [
    (":", None), (".", None), ("/nonexistent::", None), ("sub", None), ("/nonexistent;.", None),
    ("$ORIGIN", None), ("", None),
    # An absolute element is still searched, before or after the others.
    (".:{elsewhere}", "elsewhere"), ("{elsewhere}::", "elsewhere"), ("sub;{elsewhere}", "elsewhere"),
])
def test_no_monitor_library_from_the_working_directory_through_the_library_path(tool, path, found):
    # With none beside the tool, an empty or relative element of
    # LD_LIBRARY_PATH would be the working directory (or a folder below it)
    # to the loader: the copies planted there are never loaded, as relative
    # PATH entries are not on Windows. The planted ones are ready (no
    # argument would print the usage), the Init of the one elsewhere fails
    # and writes the journal.
    tool.install_library()
    (tool.dir / tool.library_file).unlink()
    (tool.work / "sub").mkdir()
    for folder in (tool.work, tool.work / "sub"):
        tool.install_library("live", folder=folder)
    elsewhere = tool.tmp / "elsewhere"
    elsewhere.mkdir()
    tool.install_library("testlib", folder=elsewhere)
    r = tool.run([], scenario="init 3\n", env={"LD_LIBRARY_PATH": path.format(elsewhere=elsewhere)})
    assert r.code == tool.exit_code(-2)
    assert calls(r) == (["Init -> 3", "Term outstanding=none -> 0"] if found else [])
