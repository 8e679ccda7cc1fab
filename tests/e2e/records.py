"""The trace records as the end-to-end cases read them: a record's pattern,
the call site in com/zmxmondm.cc that writes it (found by its format text,
or another text unique to the call site, so a record written from the wrong
place fails as surely as a wrong message), and the records every run
writes."""
import re

from helpers import ROOT


SOURCE = (ROOT / "com" / "zmxmondm.cc").read_text().splitlines()
TRACE_CALL = re.compile(r"\b(TRACE|TRACEF|trace)\(|\(__LINE__\b")

STAMP = rb"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"
RECORD = re.compile(STAMP + rb" ([0-9a-f]+\.[0-9a-f]+) - \.\.\\com\\zmxmondm:(\d+)  (.*)", re.S)
SHORT_RECORD = re.compile(STAMP + rb" - \.\.\\com\\zmxmondm:(\d+)  (.*)", re.S)
# A record ends where the next header begins: a line end inside one would
# show as a piece that is no record.
NEXT = rb"(?=\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )"

BANNER = "ZMXMONDM - Pellux-style call interface for IT Vestrion Resource Monitors"
READY = "handle handle=0x2A\nmetadata rate=50\n"


def c_literal(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t").replace("\n", "\\n")


def call_site(snippet):
    """The line of the first trace call at or after the one source line that
    holds snippet."""
    hits = [i for i, line in enumerate(SOURCE) if snippet in line]
    assert len(hits) == 1, "%r is on lines %s of com/zmxmondm.cc" % (snippet, [i + 1 for i in hits])
    for i in range(hits[0], len(SOURCE)):
        if TRACE_CALL.search(SOURCE[i]):
            return i + 1
    raise AssertionError("no trace call after %r" % snippet)


def rec(fmt, *args, at=None):
    """One expected record: (call-site line, message). The message is fmt
    formatted as printf does, for the conversions the tool uses."""
    return call_site(at or c_literal(fmt)), (fmt % args if args else fmt)


def dump(block):
    """The records of logBytes for block."""
    out = [rec("Data length=%d", len(block)),
           rec("   [ " + "".join("0x%02X " % c for c in range(12)) + "]", at=c_literal("   [ "))]
    for start in range(0, len(block), 12):
        out.append(rec("     " + "".join("0x%02X " % b for b in block[start:start + 12]), at=c_literal("     ")))
    return out


def built(printable, block):
    return [rec("Built path=" + printable, at=c_literal("Built path="))] + dump(block)


def node_records(index, gui, locale, symbolic, leaf, type_name):
    labels = ["\t        - GUI Name      = ", "\t        - GUI Locale    = ", "\t        - Symbolic Name = ",
              "\t        - isLeaf        = ", "\t        - NodeData Type = "]
    values = [gui, locale, symbolic, leaf, type_name]
    return [rec("\tNode %d", index)] + [rec(label + value, at=c_literal(label)) for label, value in zip(labels, values)]


START = [rec(BANNER, at="TRACE(ZMX_BANNER)"), rec("ZMXMonAPIDLL wrapper created")]


def end(code):
    return [rec("Freeing our ZMXMonAPIDLL wrapper"), rec("ZMXMONDM.EXE exiting with RC=%d", code)]


def split_records(tool, data, pattern=RECORD):
    """The records of a log (or of standard output) as regex matches; every
    byte must belong to a record and every record end with the line end."""
    eol = tool.eol("\n")
    if not data:
        return []
    assert data.endswith(eol), "log ends inside a record: %r" % data[-80:]
    if tool.windows:
        assert b"\n" not in data.replace(b"\r\n", b""), "a bare line feed in a Windows log"
    found = []
    for piece in re.split(re.escape(eol) + NEXT, data[: -len(eol)]):
        m = pattern.fullmatch(piece)
        assert m, "not a record: %r" % piece[:300]
        found.append(m)
    return found


def records(tool, data, runs=1):
    """(line, message) of each record of a log; all of one run carry the same
    process and thread ids, so the ids change runs - 1 times."""
    found = split_records(tool, data)
    ids = [m[2] for m in found]
    assert sum(a != b for a, b in zip(ids, ids[1:])) == max(0, min(runs, len(ids)) - 1), ids
    eol = tool.eol("\n")
    return [(int(m[3]), m[4].replace(eol, b"\n").decode("latin-1")) for m in found]


def log_of(tool):
    return tool.dir / "zmxmonit.log"
