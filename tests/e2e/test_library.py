"""The wrapper's states as seen from outside: what the tool does when the
library lacks an export or its Init fails, and that what the library hands
out goes back to it once."""
import pytest

from helpers import calls

ENTRIES = ["ZMXMonAPIInit", "ZMXMonAPITerm", "ZMXMonAPIGetNodeList", "ZMXMonAPIFreeNodeList",
           "ZMXMonAPIGetHandle", "ZMXMonAPIReleaseHandle", "ZMXMonAPIGetData", "ZMXMonAPIFreeData",
           "ZMXMonAPIGetMetaData", "ZMXMonAPIFreeMetaData", "ZMXMonAPILogDebug"]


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
