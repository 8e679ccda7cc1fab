"""Standard output is buffered by the tool: these are the cases the buffer
could break. A CompUnicode value keeps its bytes as they are between text
written with line ends, and a message on standard error keeps its place
among the lines of standard output when both go to one open file.
"""
import os
import re
import subprocess

import pytest

from helpers import encode, node, quote, to_windows
from records import READY, SHORT_RECORD, STAMP, end, log_of, split_records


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


def file_size_limit():
    """A limit on the size of files the process may write (ulimit -f), its
    signal left at its default, which would end the program."""
    import resource
    resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024))


@pytest.mark.parametrize("args, scenario", [
    (["-ASCII", "-data", "-path", "m"], READY + 'data string="%s"\n' % ("v" * 3000)),
    (["-ASCII", "-list", "-path"], "nodelist generate=40\n"),
])
def test_output_beyond_the_file_size_limit_ends_with_minus_9(tool, args, scenario):
    """The write past the limit fails, as on a full disk, instead of the
    signal ending the run: what fitted is there, and the code says the
    rest was lost."""
    tool.install_library()
    r = tool.run(args, scenario=scenario, preexec=file_size_limit)
    assert r.code == tool.exit_code(-9) and len(r.stdout) == 1024
    assert r.journal.splitlines()[-1].startswith("Term")


OUTPUT_RUNS = [
    (["-ASCII", "-data", "-path", "m"], READY + "data number=12.5\n", 0),
    (["-ASCII", "-list", "-path"], "nodelist generate=3\n", 0),
    (["-help"], "", -99),
    (["-ASCII", "-data", "-path"], "", -6),
    (["-ASCII", "-data", "-path", "m"], "handle rc=1\n", -7),
    (["-ASCII", "-UTF8", "-help"], "", -5),
]

# Runs WScript.Shell.Run(program, 0, True), as scripts run a tool hidden for
# its exit code, in place of the launcher: it is handed the launcher's own
# arguments (the launcher, CODEFILE, PROGRAM, ARGUMENTS) and writes the code
# to CODEFILE as the launcher does.
HIDDEN_RUN = r"""Set a = WScript.Arguments
line = ""
For i = 2 To a.Count - 1
  arg = a(i)
  If InStr(arg, " ") > 0 Then arg = Chr(34) & arg & Chr(34)
  line = line & " " & arg
Next
rc = CreateObject("WScript.Shell").Run(Mid(line, 2), 0, True)
Set f = CreateObject("Scripting.FileSystemObject").CreateTextFile(a(1), True)
f.WriteLine Right("0000000" & Hex(rc), 8)
f.Close
"""


def run_with_output(tool, target, args, scenario):
    """A run whose standard output refuses its writes (a full device, a pipe
    without reader), or where it has none at all."""
    if target == "full":
        with open("/dev/full", "wb") as full:
            return tool.run(args, scenario=scenario, stdout=full)
    if target == "closed pipe":
        reader, writer = os.pipe()
        os.close(reader)
        try:
            return tool.run(args, scenario=scenario, stdout=writer)
        finally:
            os.close(writer)
    if target == "closed descriptor":
        return tool.run(args, scenario=scenario, preexec=lambda: os.close(1))
    if not tool.windows:
        pytest.skip("Windows only")
    if target == "detached":
        return tool.run(args, scenario=scenario, detached=True)
    script = tool.tmp / "hidden.vbs"
    script.write_text(HIDDEN_RUN.replace("\n", "\r\n"))
    return tool.run(args, scenario=scenario, around=["cscript", "//nologo", to_windows(script)])


@pytest.mark.parametrize("target", ["full", "closed pipe", "closed descriptor", "detached", "hidden script run"])
@pytest.mark.parametrize("args, scenario, code", OUTPUT_RUNS,
                         ids=["data", "list", "help", "nothing printed", "no handle", "two encodings"])
def test_lost_output_ends_with_minus_9_and_no_output_keeps_the_code(tool, target, args, scenario, code):
    # A run whose result is its output says that it was lost; a run that
    # prints nothing keeps its own code, and so does a run that has no
    # standard output to lose anything on.
    tool.install_library()
    r = run_with_output(tool, target, args, scenario)
    refused = target in ("full", "closed pipe")
    assert r.code == tool.exit_code(-9 if refused and code in (0, -99) else code)
    assert r.stderr == b""


def test_listing_whose_reader_stops_early_ends_with_minus_9(tool):
    # head reads a little and goes: a listing far larger than the pipe holds
    # meets the closed pipe on a later write.
    tool.install_library()
    reader, writer = os.pipe()
    head = subprocess.Popen(["head", "-c", "100"], stdin=reader, stdout=subprocess.DEVNULL)
    os.close(reader)
    try:
        r = tool.run(["-ASCII", "-list", "-path"], scenario="nodelist generate=5000\n", stdout=writer)
    finally:
        os.close(writer)
        head.wait()
    assert r.code == tool.exit_code(-9)
