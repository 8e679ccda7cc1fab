"""-data end to end: the path block the library receives, the records handed
back in order, the waiting loop, and the value's bytes in each encoding."""
import re
import shutil
import time

import pytest

from helpers import ROOT, calls, encode, journal_paths, path_block, quote

READY = "handle handle=0x2A\nmetadata rate=50\n"


def test_path_blocks_reach_the_library_byte_for_byte(tool):
    tool.install_library()
    # No member: 19 bytes. The -list of an empty path sends it.
    r = tool.run(["-ASCII", "-list", "-path"], scenario="nodelist\n")
    assert journal_paths(r) == [path_block([])]
    assert len(journal_paths(r)[0]) == 19
    # One member of L bytes: 28 + L, its text at 23.
    r = tool.run(["-ASCII", "-data", "-path", "abcde"], scenario=READY + "data number=1\n")
    block = journal_paths(r)[0]
    assert block == path_block([encode("abcde")]) and len(block) == 28 + 5
    assert block[15:19] == b"\x17\0\0\0"
    # Members of 6 and 10 bytes: 53 bytes, offsets 27 and 34.
    r = tool.run(["-ASCII", "-data", "-path", "sixsix", "tentenbyte"], scenario=READY + "data number=1\n")
    block = journal_paths(r)[0]
    assert len(block) == 53 and block[15:23] == b"\x1b\0\0\0\x22\0\0\0"
    assert block == path_block([encode("sixsix"), encode("tentenbyte")])


def test_members_in_every_encoding_and_position(tool):
    tool.install_library()
    scenario = READY + "data number=1\n"
    # -ASCII in the local code page (1252 under Wine, UTF-8 natively): é is U+00E9 either way.
    r = tool.run(["-data", "-ASCII", "-path", "a", "", "é", "-list", "-path", "b", "-5", "c"], scenario=scenario)
    assert r.code == tool.exit_code(0)
    # The empty argument is skipped; "-5" ends the group and is skipped; "c" is no member.
    assert journal_paths(r) == [path_block([encode("a"), encode("é"), encode("b")])]
    # -UTF8: the tool must receive UTF-8 bytes; Wine hands on the ANSI (1252)
    # form of what it is given, so it is given the characters 1252 maps those bytes to.
    # U+4000 is the first code unit of three groups.
    members = ["x", "é€", "\u4000"]
    typed = [m.encode("utf-8").decode("cp1252") if tool.windows else m for m in members]
    r = tool.run(["-UTF8", "-path"] + typed + ["-data"], scenario=scenario)
    assert journal_paths(r) == [path_block([encode(m) for m in members])]
    # -CompUnicode: taken as typed.
    r = tool.run(["-CompUnicode", "-data", "-path", encode("TALVIK"), encode("2872344980")], scenario=scenario)
    assert journal_paths(r) == [path_block([encode("TALVIK"), encode("2872344980")])]


def test_value_after_two_invalid_datapoints_and_every_record_back_once(tool):
    tool.install_library()
    r = tool.run(["-ASCII", "-data", "-path", "m"],
                 scenario=READY + "data rc=1\ndata null\ndata number=12.5\n")
    assert r.stdout == b"12.50"  # no newline after the value
    assert r.code == tool.exit_code(0)
    assert calls(r) == [
        "Init -> 0",
        "GetHandle path=* -> #1",
        "GetMetaData handle=0x0000002A -> #2",
        "GetData handle=0x0000002A -> #3",
        "FreeData #3 -> 0",
        "GetData handle=0x0000002A -> null",
        "GetData handle=0x0000002A -> #4",
        "FreeMetaData #2 -> 0",
        "FreeData #4 -> 0",
        "ReleaseHandle #1 -> 0",
        "Term outstanding=none -> 0",
    ]


@pytest.mark.parametrize("scenario, code, tail", [
    ("handle rc=5\n", -7, ["GetHandle path=* -> #1", "ReleaseHandle #1 -> 0"]),
    ("handle null\n", -7, ["GetHandle path=* -> null"]),
    ("handle\nmetadata rc=1\n", -8,
     ["GetHandle path=* -> #1", "GetMetaData handle=0x00000001 -> #2", "FreeMetaData #2 -> 0", "ReleaseHandle #1 -> 0"]),
    ("handle\nmetadata null\n", -8,
     ["GetHandle path=* -> #1", "GetMetaData handle=0x00000001 -> null", "ReleaseHandle #1 -> 0"]),
])
def test_early_exits_hand_back_what_is_held_once(tool, scenario, code, tail):
    tool.install_library()
    r = tool.run(["-ASCII", "-data", "-path", "m"], scenario=scenario)
    assert r.code == tool.exit_code(code)
    assert r.stdout == b""
    assert calls(r) == ["Init -> 0"] + tail + ["Term outstanding=none -> 0"]


def test_no_member_exits_minus_6_before_asking_the_library(tool):
    tool.install_library()
    r = tool.run(["-ASCII", "-data", "-path", ""], scenario=READY)
    assert r.code == tool.exit_code(-6)
    assert calls(r) == ["Init -> 0", "Term outstanding=none -> 0"]


@pytest.mark.parametrize("data, ascii_out", [
    ("number=12.5", b"12.50"),
    ("number=0.004", b"0.00"),
    ("number=-3.14159", b"-3.14"),
    ("number=7 string=\"text\"", b"7.00"),          # both bits: the number wins
])
def test_numbers(tool, data, ascii_out):
    tool.install_library()
    r = tool.run(["-ASCII", "-data", "-path", "m"], scenario=READY + "data %s\n" % data)
    assert r.stdout == ascii_out


def test_a_number_longer_than_a_line_is_not_cut(tool):
    tool.install_library()
    r = tool.run(["-ASCII", "-data", "-path", "m"], scenario=READY + "data number=-1e300\n")
    # C runtimes differ in the digits past the 17th, not in the length.
    assert len(r.stdout) == 305 and r.stdout.startswith(b"-1000000000000000") and r.stdout.endswith(b".00")


@pytest.mark.builds("win32")
def test_numbers_follow_the_user_locale(tool):
    tool.install_library()
    scenario = READY + "data number=12.5\n"
    assert tool.run(["-ASCII", "-data", "-path", "m"], scenario=scenario, lang="de_DE.UTF-8").stdout == b"12,50"
    assert tool.run(["-ASCII", "-data", "-path", "m"], scenario=scenario, lang="C.UTF-8").stdout == b"12.50"


def test_string_values_in_each_encoding(tool):
    tool.install_library()
    # '(' is 0x28, whose CompUnicode group is 0x0A: a text-mode stream would
    # put a CR before it.
    text = "a(b\u00e9\u20ac"
    scenario = READY + "data string=%s\n" % quote(text)
    r = tool.run(["-CompUnicode", "-data", "-path", encode("m")], scenario=scenario)
    assert r.stdout == encode(text) and b"\x0a" in r.stdout
    r = tool.run(["-UTF8", "-data", "-path", "m"], scenario=scenario)
    assert r.stdout == text.encode("utf-8")
    r = tool.run(["-ASCII", "-data", "-path", "m"], scenario=scenario)
    assert r.stdout == text.encode("cp1252" if tool.windows else "utf-8")


def test_a_lone_surrogate_in_a_string_value_is_printed_as_a_question_mark(tool):
    # A lone surrogate (U+D800) has no character in the local code page:
    # the conversion puts its default character, never the CompUnicode bytes.
    tool.install_library()
    r = tool.run(["-ASCII", "-data", "-path", "m"], scenario=READY + "data stringhex=808660\n")
    assert r.code == tool.exit_code(0) and r.stderr == b""
    assert r.stdout == b"?"


def test_a_string_value_larger_than_the_output_buffer(tool):
    # 100 KiB of short lines: on Windows each line feed becomes CR LF on its
    # way out, so the value grows by a tenth while it is written in pieces.
    tool.install_library()
    text = "".join("line %05d\n" % i for i in range(10 * 1024))
    r = tool.run(["-ASCII", "-data", "-path", "m"],
                 scenario=READY + "data string=%s\n" % quote(text).replace("\n", "\\n"))
    assert r.code == tool.exit_code(0) and r.stderr == b""
    assert r.stdout == tool.eol(text)


# A data rate of 0 would retry at once, and for ever while no value comes:
# it waits a second instead.
@pytest.mark.parametrize("rate, sleep", [(300, 0.3), (0, 1.0)])
def test_short_data_rate_two_sleeps_then_the_value(tool, rate, sleep):
    tool.install_library()
    start = time.monotonic()
    r = tool.run(["-ASCII", "-data", "-path", "m"],
                 scenario="handle\nmetadata rate=%d\ndata rc=1\ndata rc=1\ndata number=42\n" % rate)
    elapsed = time.monotonic() - start
    assert r.stdout == b"42.00"
    assert [c for c in calls(r) if c.startswith("GetData")] == ["GetData handle=0x00000001 -> #%d" % i
                                                                  for i in (3, 4, 5)]
    assert 2 * sleep <= elapsed < 2 * sleep + 5


@pytest.mark.slow
@pytest.mark.builds("native", "win32")
def test_nothing_valid_gives_up_after_a_minute_of_sleeping(tool):
    tool.install_library()
    start = time.monotonic()
    r = tool.run(["-ASCII", "-data", "-path", "m"], scenario="handle\nmetadata rate=20000\ndata rc=1\n")
    elapsed = time.monotonic() - start
    assert r.code == tool.exit_code(0) and r.stdout == b""
    # Four requests, four sleeps of 15 s.
    assert len([c for c in calls(r) if c.startswith("GetData")]) == 4
    assert 59 < elapsed < 80


@pytest.mark.builds("native")
@pytest.mark.parametrize("operation", ["-data", "-list"])
def test_no_memory_for_the_path_block_ends_with_minus_1(tool, operation):
    # The block of one 4000-byte member is 4028 bytes: that one allocation
    # fails. The library is never handed a null block.
    tool.install_library()
    r = tool.run(["-ASCII", operation, "-path", "x" * 4000], scenario=READY + "data number=1\nnodelist\n",
                 env={"LD_PRELOAD": str(tool.bin / "testtools" / "libzmx_failalloc.so"),
                      "ZMX_FAIL_CALLOC": "4028"})
    assert r.code == tool.exit_code(-1)
    assert r.stdout == b"" and r.stderr == b""
    assert calls(r) == ["Init -> 0", "Term outstanding=none -> 0"]


# A run that meets no memory at one allocation of the tool's own: every
# allocation in turn is refused once. The run must end as it does with
# memory, or with -1 and nothing on standard output that was not made whole:
# no value, and no line of a node past the last whole one (a listing prints
# the nodes it made before memory ran out). A scenario of three nodes with
# names of their own shows a name carried over from the node before. A trace
# record that could not be written (the memory to open the log ran out)
# goes to standard output whole, as every such record does: it is no part
# of the result.
UNWRITTEN_RECORD = re.compile(rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (?:[0-9a-f]+\.[0-9a-f]+ )?- "
                              rb"\.\.\\com\\zmxmondm:\d+  [^\r\n]*\r?\n")
FAULT_RUNS = [
    (["-ASCII", "-list", "-path"], 'nodelist\nnode gui="Alpha" symbolic=a\nnode gui="Beta" symbolic=b\n'
                                   'node gui="Gamma" symbolic=c leaf=1 type=2\n', False),
    (["-UTF8", "-data", "-path", "a", "b"], READY + 'data string="h\\xc3\\xa9llo"\n', True),
    (["-ASCII", "-data", "-path", "m"], READY + "data number=12.5\n", False),
]


@pytest.mark.builds("native", "win32")
@pytest.mark.parametrize("args, scenario, traced", FAULT_RUNS, ids=["list", "data-string-traced", "data-number"])
def test_each_refused_allocation_ends_whole_or_with_minus_1(tool, args, scenario, traced):
    # Natively a preload library makes the allocation fail; on Windows a copy
    # of the tool whose allocations are wrapped takes the tool's place.
    tool.install_library()
    if traced:
        (tool.dir / "zmxmondm.dbg").write_bytes(b"")
    count = tool.tmp / "allocations"
    if tool.windows:
        shutil.copy2(tool.bin / "testtools" / "zmxmondm_failalloc.exe", tool.exe)
        preload = {"ZMX_ALLOC_COUNT": tool.path_for_tool(count)}
    else:
        preload = {"LD_PRELOAD": str(tool.bin / "testtools" / "libzmx_failalloc.so"),
                   "ZMX_ALLOC_COUNT": str(count)}
    normal = tool.run(args, scenario=scenario, env=preload)
    assert normal.code == 0 and normal.stdout
    total = int(count.read_text())
    nodes = normal.stdout.split(b"\tNode ")
    whole = {b""} | {b"\tNode ".join(nodes[:k]) for k in range(1, len(nodes))}
    ended = 0
    for n in range(1, total + 1):
        r = tool.run(args, scenario=scenario, env=dict(preload, ZMX_FAIL_NTH=str(n)))
        result = UNWRITTEN_RECORD.sub(b"", r.stdout)
        assert result == r.stdout or b"unable to open file" in r.stderr, (n, r)
        if (r.code, result) == (normal.code, normal.stdout):
            continue
        assert r.code == tool.exit_code(-1), (n, r)
        assert result in whole, (n, r)
        # Whatever the library handed out went back before it was unloaded.
        assert not r.journal or calls(r)[-1] == "Term outstanding=none -> 0", (n, calls(r))
        ended += 1
    assert ended > 0


@pytest.mark.parametrize("encoding, printed", [
    ("-ASCII", lambda text: text.encode("ascii")),
    ("-UTF8", lambda text: text.encode("ascii")),
    ("-CompUnicode", encode),
])
def test_a_value_the_code_page_cannot_carry_is_printed_with_question_marks(tool, encoding, printed):
    # A display name of 999 CJK characters, in a code page without them
    # (natively C is ASCII; under Wine C.UTF-8 is 1252), then one whose
    # groups are no CompUnicode at all (four to a code unit): neither is
    # printed as the bytes of its groups.
    tool.install_library()
    lang = "C.UTF-8" if tool.windows else "C"
    member = encode("m") if encoding == "-CompUnicode" else "m"
    # Last, a text whose last character is cut short by the terminator
    # (its 7 bits would be '@' and a line feed).
    for value, text in [("string=" + quote("\u4e2d" * 999), "?" * 999),
                        ("stringhex=" + (b"ab\x80\x80\x80\x01" + encode("c")).hex(), "C#?c"),
                        ("stringhex=" + (encode("ab") + b"\x81").hex(), "ab?"),
                        ("stringhex=" + (encode("ab") + b"\xa8").hex(), "ab?")]:
        r = tool.run([encoding, "-data", "-path", member], scenario=READY + "data %s\n" % value, lang=lang)
        assert r.code == tool.exit_code(0)
        assert r.stdout == printed(text)


def test_the_journal_the_substitutes_readme_shows_is_what_the_tool_makes(tool):
    # The README's example scenario, and the journal it shows for a root
    # listing and a -data run over it, must be what a run really writes.
    readme = (ROOT / "substitutes" / "monap-test" / "README.md").read_text()
    example = re.search(r"Example: a monitor that has no value.*?```\n(.*?)```", readme, re.S).group(1)
    shown = re.search(r"## Journal\n.*?```\n(.*?)```", readme, re.S).group(1)
    tool.install_library()
    journal = tool.run(["-ASCII", "-list", "-path"], scenario="nodelist generate=1\n").journal
    journal += tool.run(["-ASCII", "-data", "-path", "TALVIK", "2872344980"], scenario=example).journal
    assert journal == shown
