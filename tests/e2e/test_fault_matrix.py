"""What the tool does with each way the library can fail it, for -data and
-list: the exit code, no output, and the library's journal of calls, which
shows every record going back once, in the order of the normal end, and Term
called exactly when it was resolved; and node lists whose walk must end
early."""
import time

import pytest

from helpers import calls, encode, entry_points, node_entry, node_lines, node_list

ENTRIES = entry_points()

DATA = ["-ASCII", "-data", "-path", "m"]
LIST = ["-ASCII", "-list", "-path", "m"]
TERM = "Term outstanding=none -> 0"
READY = "handle handle=0x2A\nmetadata rate=1\n"
H = "0x0000002A"


def data_calls(*results):
    """The journal of a -data run that got past GetMetaData: results holds
    one entry per GetData ("null" or a record id); record ids 1 and 2 are the
    handle and the metadata. A record that leads to another request goes back
    before it; the last one goes back between the metadata and the handle."""
    lines = ["Init -> 0", "GetHandle path=* -> #1", "GetMetaData handle=%s -> #2" % H]
    for i, r in enumerate(results):
        lines.append("GetData handle=%s -> %s" % (H, r if r == "null" else "#%d" % r))
        if i + 1 < len(results) and r != "null":
            lines.append("FreeData #%d -> 0" % r)
    last = results[-1]
    return lines + ["FreeMetaData #2 -> 0", "FreeData %s -> 0" % (last if last == "null" else "#%d" % last),
                    "ReleaseHandle #1 -> 0", TERM]


def missing_export_cases():
    for entry in ENTRIES:
        journal = [] if entry == "ZMXMonAPITerm" else [TERM]
        for name, args in (("data", DATA), ("list", LIST)):
            yield pytest.param("testlib/no-" + entry, args, "handle\nmetadata\ndata number=1\nnodelist\n",
                               -2, journal, b"", id="no-%s-%s" % (entry, name))


# (library variant or None, arguments, scenario, exit code, journal, standard output)
CASES = [
    pytest.param(None, DATA, "", -2, [], b"", id="not-loadable-data"),
    *missing_export_cases(),
    # Init's status is stored as it comes: any non-zero value, of either sign.
    *[pytest.param("testlib", DATA, "init %d\n%s" % (v, READY), -2, ["Init -> %d" % v, TERM], b"",
                   id="init-%d-data" % v) for v in (2, -1, -2147483648, 255)],
    # An rc is invalid whatever its sign: a test of "rc > 0" would take these.
    *[pytest.param("testlib", DATA, "handle rc=%d\n" % rc, -7,
                   ["Init -> 0", "GetHandle path=* -> #1", "ReleaseHandle #1 -> 0", TERM], b"",
                   id="handle-rc-%d" % rc) for rc in (-1, -2147483648)],
    *[pytest.param("testlib", DATA, "handle handle=0x2A\nmetadata rc=%d\n" % rc, -8,
                   ["Init -> 0", "GetHandle path=* -> #1", "GetMetaData handle=%s -> #2" % H,
                    "FreeMetaData #2 -> 0", "ReleaseHandle #1 -> 0", TERM], b"",
                   id="metadata-rc-%d" % rc) for rc in (-1, -2147483648)],
    *[pytest.param("testlib", DATA, READY + "data rc=%d number=3\ndata null\ndata number=4\n" % rc, 0,
                   data_calls(3, "null", 4), b"4.00", id="data-rc-%d" % rc) for rc in (-1, -2147483648)],
    # The handle's own rc is read at offset 8 and its value at 12: a valid
    # handle of value 0 is still a handle.
    pytest.param("testlib", DATA, "handle handle=0\nmetadata\ndata number=1\n", 0,
                 ["Init -> 0", "GetHandle path=* -> #1", "GetMetaData handle=0x00000000 -> #2",
                  "GetData handle=0x00000000 -> #3", "FreeMetaData #2 -> 0", "FreeData #3 -> 0",
                  "ReleaseHandle #1 -> 0", TERM], b"1.00", id="handle-value-0"),
    *[pytest.param("testlib", LIST, "nodelist rc=%d generate=2\n" % rc, 0,
                   ["Init -> 0", "GetNodeList path=* -> #1", "FreeNodeList #1 -> 0", TERM], b"",
                   id="nodelist-rc-%d" % rc) for rc in (-1, -2147483648)],
    pytest.param("testlib", LIST, "nodelist null\n", 0, ["Init -> 0", "GetNodeList path=* -> null", TERM], b"",
                 id="nodelist-null"),
    # With both operations only -data runs; the listing is never asked for.
    pytest.param("testlib", ["-list"] + DATA, READY + "data null\ndata number=1\nnodelist generate=1\n", 0,
                 data_calls("null", 3), b"1.00", id="data-wins-over-list"),
    pytest.param("testlib", ["-list"] + DATA, "handle null\nnodelist generate=1\n", -7,
                 ["Init -> 0", "GetHandle path=* -> null", TERM], b"", id="data-wins-over-list-no-handle"),
]


@pytest.mark.parametrize("variant, args, scenario, code, journal, out", CASES)
def test_fault(tool, variant, args, scenario, code, journal, out):
    if variant:
        tool.install_library(variant)
    r = tool.run(args, scenario=scenario)
    assert r.code == tool.exit_code(code)
    assert r.stdout == out
    assert r.stderr == b""
    assert calls(r) == journal


# The one case of this file that takes a minute per build: nothing valid
# ever comes. A negative data rate waits 1 s per request (read unsigned it
# would be 15 s: four requests); the requests cycle through a null result,
# an invalid record and then valid records without a value, each of which
# must count as a wait.
@pytest.mark.slow
def test_never_valid_ends_after_a_minute_and_hands_back_every_record(tool):
    tool.install_library()
    start = time.monotonic()
    r = tool.run(DATA, scenario="handle handle=0x2A\nmetadata rate=-5\ndata null\ndata rc=-1\ndata flags=0 number=9\n")
    elapsed = time.monotonic() - start
    assert r.code == tool.exit_code(0)
    assert r.stdout == b"" and r.stderr == b""
    # Sixty requests of one second each: ids 3 .. 61 after the first null.
    assert calls(r) == data_calls("null", *range(3, 62))
    assert 59 < elapsed < 90


A, B = node_entry("A", "a"), node_entry("B", "b")
NODE_A = node_lines(1, "A", "en", "a", "TRUE", "STRING_NODEDATA")
NODE_B = node_lines(2, "B", "en", "b", "TRUE", "STRING_NODEDATA")

# (scenario, standard output). The walk ends where an entryLength is shorter
# than the 21 fixed bytes of an entry: the entry itself is still printed,
# but the step from it would land on the same entry again or behind it.
WALK_CASES = [
    pytest.param("nodelist hex %s\n" % node_list(2147483647, A, node_entry("B", "b", 0)).hex(), NODE_A + NODE_B,
                 id="members-int32-max-ends-at-length-0"),
    pytest.param("nodelist hex %s\n" % node_list(3, node_entry("A", "a", 0), B).hex(), NODE_A, id="length-0"),
    pytest.param("nodelist hex %s\n" % node_list(2, node_entry("A", "a", 20), B).hex(), NODE_A, id="length-20"),
    pytest.param("nodelist hex %s\n" % node_list(3, A, node_entry("B", "b", -len(A))).hex(), NODE_A + NODE_B,
                 id="length-negative"),
    # A locale that fills its six bytes has no terminator there: the bytes
    # behind it (isLeaf, dataType, offsets) are not part of it.
    pytest.param('nodelist\nnode gui="A" symbolic="a" leaf=1 type=2 localehex=%s\n' % encode("abcdef").hex(),
                 node_lines(1, "A", "abcdef", "a", "TRUE", "STRING_NODEDATA"), id="locale-fills-six-bytes"),
]


@pytest.mark.parametrize("scenario, out", WALK_CASES)
def test_node_walk_fault(tool, scenario, out):
    tool.install_library()
    r = tool.run(LIST, scenario=scenario, timeout=60)
    assert r.code == tool.exit_code(0)
    assert r.stdout == tool.eol(out) and r.stderr == b""
    assert calls(r) == ["Init -> 0", "GetNodeList path=* -> #1", "FreeNodeList #1 -> 0", TERM]
