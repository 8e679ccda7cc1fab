"""-list end to end: the six lines per node, whatever the names hold, and
what a listing that is missing, invalid or empty prints (nothing)."""
import re
import shutil
import subprocess
import sys

import pytest

from codec import decode
from helpers import calls, node, node_entry, node_lines, node_list, quote, to_windows


def test_two_nodes_print_twelve_lines(tool):
    tool.install_library()
    scenario = "nodelist\n" + node("CPU Monitors", "TALVIK", 0, 0) + "\n" + node("Load", "LOAD", 2, 1) + "\n"
    r = tool.run(["-ASCII", "-list", "-path", "TALVIK"], scenario=scenario)
    expected = (node_lines(1, "CPU Monitors", "en", "TALVIK", "FALSE", "INVALID_NODEDATA")
                + node_lines(2, "Load", "en", "LOAD", "TRUE", "DOUBLE_NODEDATA"))
    assert r.stdout == tool.eol(expected)
    assert len(r.stdout.splitlines()) == 12
    assert r.code == tool.exit_code(0)
    assert calls(r) == ["Init -> 0", "GetNodeList path=* -> #1", "FreeNodeList #1 -> 0",
                        "Term outstanding=none -> 0"]


@pytest.mark.parametrize("type_, name", [(1, "DOUBLE_NODEDATA"), (2, "STRING_NODEDATA"), (0, "INVALID_NODEDATA"),
                                         (3, "INVALID_NODEDATA"), (255, "INVALID_NODEDATA")])
def test_data_type_names(tool, type_, name):
    tool.install_library()
    r = tool.run(["-ASCII", "-list", "-path"], scenario="nodelist\n" + node("n", "s", 1, type_) + "\n")
    assert r.stdout.splitlines()[-1] == b"\t        - NodeData Type = " + name.encode()


@pytest.mark.parametrize("scenario, released", [
    ("nodelist null\n", False),
    ("nodelist rc=1\n" + node("n", "s") + "\n", True),
    ("nodelist\n", True),                             # members 0
    ("nodelist members=-3\n" + node("n", "s") + "\n", True),
])
def test_missing_invalid_or_empty_lists_print_nothing(tool, scenario, released):
    tool.install_library()
    r = tool.run(["-ASCII", "-list", "-path"], scenario=scenario)
    assert r.stdout == b"" and r.code == tool.exit_code(0)
    assert ("FreeNodeList #1 -> 0" in calls(r)) == released


def test_entries_are_walked_by_their_own_length(tool):
    # Two entries with padding between them: the tool must follow
    # entryLength, not the size the texts would suggest.
    block = node_list(2, node_entry("One", "one", pad=7), node_entry("Two", "two"))
    tool.install_library()
    r = tool.run(["-ASCII", "-list", "-path"], scenario="nodelist hex " + block.hex() + "\n")
    expected = (node_lines(1, "One", "en", "one", "TRUE", "STRING_NODEDATA")
                + node_lines(2, "Two", "en", "two", "TRUE", "STRING_NODEDATA"))
    assert r.stdout == tool.eol(expected)


def test_node_texts_come_back_in_the_local_code_page(tool):
    tool.install_library()
    r = tool.run(["-ASCII", "-list", "-path"], scenario="nodelist\n" + node("Caf\u00e9", "s") + "\n")
    assert r.stdout.splitlines()[1] == b"\t        - GUI Name      = Caf" + (b"\xe9" if tool.windows else b"\xc3\xa9")


LABELS = [b"\t        - GUI Name      = ", b"\t        - GUI Locale    = ", b"\t        - Symbolic Name = ",
          b"\t        - isLeaf        = ", b"\t        - NodeData Type = "]


def six_line_nodes(tool, stdout):
    """The nodes of a listing as lists of their five field values, after
    checking that each is exactly its six lines with no control byte
    behind the leading tab."""
    lines = stdout.split(tool.eol(b"\n"))
    assert lines[-1] == b"", stdout
    lines = lines[:-1]
    assert len(lines) % 6 == 0, stdout
    nodes = []
    for first in range(0, len(lines), 6):
        assert lines[first] == b"\tNode %d" % (first // 6 + 1), lines[first:first + 6]
        fields = lines[first + 1:first + 6]
        for label, line in zip(LABELS, fields):
            assert line.startswith(label), fields
            assert not any(b < 0x20 or b == 0x7F for b in line[1:]), fields
        nodes.append([line[len(label):] for label, line in zip(LABELS, fields)])
    return nodes


def own_reading(raw):
    """A name as the tool prints one its library could not convert: ASCII
    code units as they are, every other one and every control '?'."""
    return "".join(c if 0x20 <= ord(c) < 0x7F else "?" for c in decode(raw)).encode()


FORGED = "x\n\tNode 99\r\n\t        - GUI Name      = forged"


def escaped(text):
    """A scenario string value whose control characters are written as
    escapes (the scenario is read line by line)."""
    return re.sub(r"[\x00-\x1f\x7f]", lambda m: "\\x%02x" % ord(m.group()), quote(text))


@pytest.mark.parametrize("name_field, expected", [
    # Line ends and other control characters in a name the library hands on.
    ("gui=%s" % escaped(FORGED), FORGED.replace("\n", "?").replace("\r", "?").replace("\t", "?").encode()),
    ("symbolic=%s" % escaped("a\x01\x7fb"), b"a??b"),
    # Groups that are no CompUnicode (four groups to a code unit), so no
    # library converts them; printed as they came, the bytes themselves
    # would be the line feed and tab of a forged node.
    ("guihex=%s" % (FORGED.encode() + b"\x80\x80\x80\x01").hex(), own_reading(FORGED.encode() + b"\x80\x80\x80\x01")),
], ids=["control characters", "in the symbolic name", "not CompUnicode"])
def test_a_node_is_six_lines_whatever_its_names_hold(tool, name_field, expected):
    tool.install_library()
    r = tool.run(["-ASCII", "-list", "-path"], scenario="nodelist\nnode %s\n" % name_field + node("next", "n") + "\n")
    assert r.code == tool.exit_code(0)
    nodes = six_line_nodes(tool, r.stdout)
    assert len(nodes) == 2 and nodes[1][0] == b"next"
    assert expected in (nodes[0][0], nodes[0][2])


def test_a_name_the_code_page_cannot_carry_is_printed_with_question_marks(tool):
    # Natively the C locale is ASCII; under Wine C.UTF-8 is code page 1252.
    # Neither has U+8868; its CompUnicode groups, and those of '(' and 'H'
    # (a line feed and a tab), must not be printed as local bytes.
    tool.install_library()
    name = "\u8868(H9y(H.exe"
    r = tool.run(["-ASCII", "-list", "-path"], scenario="nodelist\n" + node(name, name) + "\n",
                 lang="C.UTF-8" if tool.windows else "C")
    assert r.code == tool.exit_code(0)
    assert six_line_nodes(tool, r.stdout)[0][:3] == [b"?(H9y(H.exe", b"en", b"?(H9y(H.exe"]


@pytest.mark.builds("win32")
def test_a_program_named_to_forge_lines_is_listed_in_six_lines(tool):
    # A program of the user's own, named so that its CompUnicode groups
    # hold a line feed and tabs, runs the tool while the live library lists
    # the processes.
    tool.install_library("live")
    program = tool.tmp / "\u8868(H9y(H.exe"
    shutil.copy2(tool.bin / "testtools" / "zmx_holdopen.exe", program)
    r = tool.run(["-ASCII", "-list", "-path", "BRESKOTA", "Process"],
                 around=[to_windows(program), to_windows(tool.tmp / "held")])
    assert r.code == tool.exit_code(0)
    names = [fields[0] for fields in six_line_nodes(tool, r.stdout)]
    assert any(n.startswith(b"?(H9y(H") for n in names), names


@pytest.mark.builds("native", "native-asan")
def test_a_process_that_renames_itself_is_listed_in_six_lines(tool):
    tool.install_library("live")
    renamed = subprocess.Popen([sys.executable, "-c", "import sys, time\n"
                                "open('/proc/self/comm', 'w').write('z\\n\\tNode 99')\n"
                                "print(flush=True)\ntime.sleep(60)"], stdout=subprocess.PIPE)
    try:
        renamed.stdout.readline()
        r = tool.run(["-ASCII", "-list", "-path", "BRESKOTA", "Process"])
    finally:
        renamed.kill()
        renamed.wait()
    assert r.code == tool.exit_code(0)
    names = [fields[0] for fields in six_line_nodes(tool, r.stdout)]
    # The tool prints a control character as '?'; the live library may have
    # put U+FFFD in its place already.
    assert any(re.match(rb"z(\?|\xef\xbf\xbd){2}Node 99", n) for n in names), names
