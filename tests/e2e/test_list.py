"""-list end to end: the six lines per node, and what a listing that is
missing, invalid or empty prints (nothing)."""
import pytest

from helpers import calls, node, node_entry, node_lines, node_list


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
