"""Standard output is buffered by the tool: these are the cases the buffer
could break. A CompUnicode value keeps its bytes as they are between text
written with line ends, and a message on standard error keeps its place
among the lines of standard output when both go to one open file.
"""
import os
import re

import pytest

from helpers import encode, node, quote
from test_trace import READY, SHORT_RECORD, STAMP, end, log_of, rec, split_records


def test_compunicode_value_between_trace_records_on_standard_output(tool):
    """The log cannot be opened, so the records go to standard output, text
    with CR LF on Windows; the value between them is binary ('(' is the
    group 0x0A, which must not gain a CR)."""
    tool.install_library()
    log_of(tool).mkdir()
    (tool.dir / "zmxmondm.dbg").write_bytes(b"")
    value = encode("a(b\u20ac")
    assert b"\x0a" in value
    r = tool.run(["-CompUnicode", "-data", "-path", encode("m")],
                 scenario=READY + "data string=%s\n" % quote("a(b\u20ac"))
    assert r.code == 0
    eol = tool.eol("\n")
    # The value follows the record that frees the handle, and the two exit
    # records follow the value.
    head, cut, tail = r.stdout.partition(b"Freeing handle=0x0000002A" + eol)
    assert cut and tail.startswith(value)
    before = split_records(tool, head + cut, SHORT_RECORD)
    after = split_records(tool, tail[len(value):], SHORT_RECORD)
    assert before[-1][3] == b"Freeing handle=0x0000002A"
    assert [(int(m[2]), m[3].decode()) for m in after] == end(0)


def test_standard_error_keeps_its_place_among_standard_output(tool):
    """Both streams into one file: each record's "unable to open" message
    comes right before the record, and a node line right before the
    message of its own record."""
    tool.install_library()
    log_of(tool).mkdir()
    (tool.dir / "zmxmondm.dbg").write_bytes(b"")
    scenario = "nodelist\n" + node("CPU Monitors", "TALVIK") + "\n" + node("Disk", "DSK", leaf=1, type_=2) + "\n"
    r = tool.run(["-ASCII", "-list", "-path"], scenario=scenario, merged=True)
    assert r.code == 0
    eol = re.escape(tool.eol("\n"))
    message = re.escape(tool.eol('unable to open file "%s"\n' % tool.path_for_tool(log_of(tool))))
    record = message + STAMP + rb" - \.\.\\com\\zmxmondm:\d+  "
    node_lines = [b"\tNode 1", b"\t        - GUI Name      = CPU Monitors", b"\t        - GUI Locale    = en",
                  b"\t        - Symbolic Name = TALVIK", b"\t        - isLeaf        = FALSE",
                  b"\t        - NodeData Type = DOUBLE_NODEDATA",
                  b"\tNode 2", b"\t        - GUI Name      = Disk", b"\t        - GUI Locale    = en",
                  b"\t        - Symbolic Name = DSK", b"\t        - isLeaf        = TRUE",
                  b"\t        - NodeData Type = STRING_NODEDATA"]
    pattern = (rb"(?:" + record + rb"(?:(?!\t).)*?" + eol + rb")+" +
               b"".join(re.escape(line) + eol + record + re.escape(line) + eol for line in node_lines) +
               rb"(?:" + record + rb"[^\t]*?" + eol + rb"){2}")
    assert re.fullmatch(pattern, r.stdout, re.S), r.stdout.decode("latin-1")


OUTPUT_RUNS = [
    (["-ASCII", "-data", "-path", "m"], READY + "data number=12.5\n", 0),
    (["-ASCII", "-list", "-path"], "nodelist generate=3\n", 0),
    (["-help"], "", -99),
    (["-ASCII", "-data", "-path"], "", -6),
]


@pytest.mark.parametrize("target", ["full", "closed pipe"])
@pytest.mark.parametrize("args, scenario, code", OUTPUT_RUNS, ids=["data", "list", "help", "nothing printed"])
def test_standard_output_that_cannot_be_written_ends_with_minus_9(tool, target, args, scenario, code):
    # A run whose result is its output says that it was lost; a run that
    # prints nothing keeps its own code.
    tool.install_library()
    if target == "full":
        with open("/dev/full", "wb") as full:
            r = tool.run(args, scenario=scenario, stdout=full)
    else:
        reader, writer = os.pipe()
        os.close(reader)
        try:
            r = tool.run(args, scenario=scenario, stdout=writer)
        finally:
            os.close(writer)
    assert r.code == tool.exit_code(-9 if code in (0, -99) else code)
    assert r.stderr == b""
