"""The option walk, the usage text and the exit codes, against both builds."""
import subprocess

import pytest

from helpers import calls, usage_bytes

def test_usage_text_is_exact_and_exits_minus_99(tool):
    tool.install_library()
    r = tool.run([], scenario="")
    assert r.stdout == tool.eol(usage_bytes())
    assert r.code == tool.exit_code(-99)
    if tool.windows:
        assert r.code & 0xFFFFFFFF == 0xFFFFFF9D
    assert r.stderr == b""


@pytest.mark.builds("native")
def test_no_memory_for_the_usage_text_ends_with_minus_1(tool):
    # The usage text is a std::string whose last growth asks for the whole
    # text and its terminator at once: operator new fails there and throws.
    # The run ends as every other allocation failure does.
    tool.install_library()
    r = tool.run(["-help"], scenario="",
                 env={"LD_PRELOAD": str(tool.bin / "testtools" / "libzmx_failalloc.so"),
                      "ZMX_FAIL_MALLOC": str(len(usage_bytes()) + 1)})
    assert r.code == tool.exit_code(-1)
    assert r.stdout == b"" and r.stderr == b""
    assert calls(r) == ["Init -> 0", "Term outstanding=none -> 0"]


@pytest.mark.parametrize("args, code, usage", [
    (["-ASCII", "-data", "-help", "-UTF8"], -99, True),    # options before it apply; none after is read
    (["-HeLp"], -99, True),
    (["-path", "a", "-ASCII", "-data"], -3, False),       # -path before any encoding, even if one follows
    (["-ASCII", "-UTF8", "-help"], -5, False),            # -5 at the second encoding, -help never seen
    (["-ASCII", "-ascii", "-COMPUNICODE"], -5, False),    # the same encoding twice is fine; a second one is not
    (["-ASCII", "-path", "a", "-UTF8"], -5, False),
    (["-ASCII", "-data", "-path"], -6, False),            # no member
    (["-foo", "-ASCII", "bar", "/x"], 0, False),          # unknown arguments are skipped
    (["-ASCII"], 0, False),                               # neither -data nor -list
])
def test_option_walk_exit_codes(tool, args, code, usage):
    tool.install_library()
    r = tool.run(args, scenario="")
    assert r.code == tool.exit_code(code)
    assert r.stdout == (tool.eol(usage_bytes()) if usage else b"")
    assert r.stderr == b""


@pytest.mark.parametrize("args", [[], ["-help"], ["-ASCII", "-list", "-path"]])
def test_no_loadable_library_gives_minus_2_and_prints_nothing(tool, args):
    r = tool.run(args)  # nothing installed beside the tool
    assert r.code == tool.exit_code(-2)
    assert r.stdout == b"" and r.stderr == b""


def test_library_in_working_directory_is_not_loaded(tool):
    # A zmxmonap planted in the current directory must not run inside the
    # tool; the one beside the executable is found.
    tool.install_library(folder=tool.work)
    r = tool.run(["-help"], scenario="", cwd=tool.work)
    assert r.code == tool.exit_code(-2)
    assert r.journal == ""
    tool.install_library()
    r = tool.run(["-help"], scenario="", cwd=tool.work)
    assert r.code == tool.exit_code(-99)


def test_long_empty_and_invalid_arguments_do_not_crash(tool):
    tool.install_library()
    # Windows caps a command line at 32,767 characters; Linux takes 128 KiB
    # per argument.
    big = "m" * (30000 if tool.windows else 70000)
    args = ["-UTF8", "-list", "-path", "", big, b"\xff\xfe\xc3", b"\xe2\x82", "", "-zz" * 100]
    r = tool.run(args, scenario="")
    assert r.code == tool.exit_code(0)
    assert r.stdout == b""


@pytest.fixture(scope="module")
def turkish(tmp_path_factory):
    """An 8-bit Turkish locale, built for the suite: its case mapping takes
    'I' to the dotless i (0xFD) and 'i' to the dotted capital I (0xDD), so
    a locale-aware comparison no longer matches -LIST with -list."""
    folder = tmp_path_factory.mktemp("locales")
    built = subprocess.run(["localedef", "-i", "tr_TR", "-f", "ISO-8859-9", str(folder / "tr_TR.ISO-8859-9")],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    assert built.returncode == 0, "localedef cannot build tr_TR.ISO-8859-9 (tools/setup.sh installs locales)"
    return {"LOCPATH": str(folder)}


@pytest.mark.parametrize("args, code, lists", [
    (["-ascii", "-LIST", "-path"], 0, True),      # both found: the root listing is asked for
    (["-Ascii", "-compunicode"], -5, False),      # two encodings, so both were recognised
    (["-UTF8", "-lIsT", "-path", "m"], 0, True),
])
def test_options_match_under_a_turkish_locale(tool, turkish, args, code, lists):
    tool.install_library()
    r = tool.run(args, scenario="nodelist\n", env=turkish, lang="tr_TR.ISO-8859-9")
    assert r.code == tool.exit_code(code)
    assert any(line.startswith("GetNodeList") for line in r.journal_lines) == lists
