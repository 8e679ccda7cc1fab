"""Argument vectors made at random (fixed seed) against a small model of the
option walk: the tool must never crash, must end with the code the model
gives, print nothing but the usage text, write nothing to standard error,
and hand the library the path block of exactly the members the model keeps.

The library answers every request with nothing (an empty scenario), so a
-data run with members ends at -7 and a -list run at 0, both after the path
block has been journalled.

Size limits: Windows takes 32,767 characters for the whole command line,
Linux 128 KiB per argument (and about 2 MiB for all of them with the
environment). An argument of 1 MiB therefore cannot be handed to a process
at all; the option walk gets one in-process, in its fuzz harness.
"""
import functools
import random

import pytest

from codec import encode, encode_units
from helpers import journal_paths, path_block, usage_bytes

DOCUMENTED = {0, -1, -2, -3, -4, -5, -6, -7, -8, -9, -99}
ENCODINGS = {b"-ascii": "ascii", b"-compunicode": "comp", b"-utf8": "utf8"}
OPTIONS = [b"-help", b"-ascii", b"-compunicode", b"-utf8", b"-data", b"-list", b"-path"]
SEED = 20261220
RUNS = 40


# --- the model ---------------------------------------------------------------
def utf8_member(raw):
    """The tool's lenient UTF-8 reading of a member: a byte below 0x80 is a
    unit; 0xC0..0xDF leads two bytes, any other byte three; a NUL ends the
    text, also inside a sequence (the part read so far is dropped)."""
    units, i = [], 0
    while i < len(raw):
        b1 = raw[i]
        if b1 < 0x80:
            units.append(b1)
            i += 1
            continue
        if i + 1 >= len(raw):
            break
        b2 = raw[i + 1]
        if 0xC0 <= b1 <= 0xDF:
            units.append(((b1 & 0x1F) << 6) | (b2 & 0x3F))
            i += 2
            continue
        if i + 2 >= len(raw):
            break
        units.append((((b1 & 0x0F) << 12) | ((b2 & 0x3F) << 6) | (raw[i + 2] & 0x3F)) & 0xFFFF)
        i += 3
    data = encode_units(units)
    return data.split(b"\0")[0]  # a unit of 0 encodes as the terminator


def local_member(raw, windows):
    """A member typed in the local code page: 1252 under Wine, UTF-8 in the
    native runs; a text the code page cannot read stays as typed."""
    try:
        text = raw.decode("cp1252" if windows else "utf-8")
    except UnicodeDecodeError:
        return raw
    return encode(text)


def model(args, windows):
    """(exit code, members as CompUnicode bytes, whether the library is asked
    with a path block) for the arguments as the tool receives them."""
    if not args:
        return -99, [], False
    chosen = {"ascii": 0, "comp": 0, "utf8": 0}
    data = listing = False
    members = []
    i = 0
    while i < len(args):
        word = args[i].lower()  # ASCII case only, as the C library compares
        if word == b"-help":
            return -99, members, False
        if word in ENCODINGS:
            chosen[ENCODINGS[word]] = 1
        elif word == b"-data":
            data = True
        elif word == b"-list":
            listing = True
        elif word == b"-path":
            if not any(chosen.values()):
                return -3, members, False
            i += 1
            while i < len(args) and not args[i].startswith(b"-"):
                raw = args[i]
                i += 1
                if not raw:
                    continue
                if chosen["comp"]:
                    members.append(raw)
                elif chosen["ascii"]:
                    members.append(local_member(raw, windows))
                else:
                    member = utf8_member(raw)
                    if member:
                        members.append(member)
            i -= 1
        if sum(chosen.values()) > 1:
            return -5, members, False
        i += 1
    if data:
        return (-6, members, False) if not members else (-7, members, True)
    return 0, members, listing


# --- random vectors ----------------------------------------------------------
ODD = [b"-%s%n%x", b"%s", b"-", b"--", b"-5", b"-x", b"/x", b"-pathx", b"-data2", b"@no-such-response-file", b"/XCL:12",
       b"-N:ipx:abcdefghi:jk", b"-L:", b"\"", b"\\", b"\\\"", b"a b", b"\t"]
# Natively any byte but NUL: invalid UTF-8 (lone lead bytes, stray
# continuation bytes, cut sequences) as well as valid multi-byte text.
NATIVE_PIECES = [b"a", b"Z", b"0", b" ", b"\"", b"\\", b"-", b"\t", b"\xc3\xa9", b"\xe2\x82\xac",
                 b"\xf0\x9f\x98\x80", b"\xff", b"\xfe", b"\x80", b"\xc3", b"\xe2\x82", b"\xc0\x80", b"\x01"]
# Under Wine the arguments travel as UTF-16 and reach the tool in 1252:
# characters of 1252, some of whose bytes are not UTF-8 (a lone 0xE9), and
# characters 1252 has not, which arrive as "?" (two for one outside the
# BMP). They are kept here in UTF-8, as Wine is handed them.
WINDOWS_PIECES = ["a", "Z", "0", " ", "\"", "\\", "-", "\t", "\u00e9", "\u20ac", "\u00ff", "\u00c3\u00a9",
                  "\u00e2\u201a\u00ac", "\u0152", "\u00a0", "x", "\u0416", "\u4e2d", "\U0001f600"]


def ansi(text):
    """The bytes a Windows program gets in 1252 for text."""
    out = b""
    for c in text:
        try:
            out += c.encode("cp1252")
        except UnicodeEncodeError:
            out += b"?" * (2 if ord(c) > 0xFFFF else 1)
    return out


def mixed_case(rng, word):
    return bytes(c ^ 0x20 if 0x61 <= c <= 0x7A and rng.random() < 0.5 else c for c in word)


def random_text(rng, pieces, limit):
    n = rng.choice([0, 1, 2, 5, 20, 100] + [rng.randint(1, limit)] * (1 if rng.random() < 0.15 else 0))
    out = b""
    for _ in range(n):
        piece = rng.choice(pieces)
        if len(out) + len(piece) > limit:
            break
        out += piece
    return out


def random_vector(rng, windows):
    pieces = [p.encode("utf-8") for p in WINDOWS_PIECES] if windows else NATIVE_PIECES
    # Windows: the whole command line, quoted, stays well under 32,767
    # characters; Linux: no argument above 128 KiB - 1 and its NUL.
    limit = 6000 if windows else 131071
    budget = 24000 if windows else 1_500_000
    args = []
    if rng.random() < 0.8:
        args.append(mixed_case(rng, rng.choice([b"-ascii", b"-compunicode", b"-utf8"])))
    for _ in range(rng.randint(0, 24)):
        roll = rng.random()
        if roll < 0.006:
            word = mixed_case(rng, b"-help")
        elif roll < 0.025:
            word = mixed_case(rng, rng.choice([b"-ascii", b"-compunicode", b"-utf8"]))
        elif roll < 0.35:
            word = mixed_case(rng, rng.choice([b"-data", b"-list", b"-path", b"-path"]))
        elif roll < 0.45:
            word = b""
        elif roll < 0.55:
            word = rng.choice(ODD)
        else:
            word = random_text(rng, pieces, limit)
        args.append(word)
    while sum(len(a) * 2 + 3 for a in args) > budget:
        args.pop()
    return args


@functools.lru_cache(maxsize=None)
def vectors(windows):
    rng = random.Random(SEED + windows)
    return [random_vector(rng, windows) for _ in range(RUNS)]


def check(tool, args, trace=False):
    """Runs the tool on args (bytes each) and compares it with the model.
    With trace, the switch file beside the tool turns tracing on: every
    unknown argument is then formatted into a trace line, cut at 256 bytes."""
    given = [a.decode("utf-8") for a in args] if tool.windows else args
    log = tool.dir / "zmxmonit.log"
    if trace:
        (tool.dir / "zmxmondm.dbg").write_bytes(b"")
    r = tool.run(given, scenario="")
    code, members, asked = model([ansi(a) for a in given] if tool.windows else args, tool.windows)
    assert code in DOCUMENTED
    assert r.code == tool.exit_code(code), args
    assert r.stderr == b""
    assert r.stdout == (tool.eol(usage_bytes()) if code == -99 else b"")
    assert journal_paths(r) == ([path_block(members)] if asked else [])
    if trace:
        assert log.read_bytes().rstrip().splitlines()[-1].endswith(b"ZMXMONDM.EXE exiting with RC=%d" % code)
    return code


@pytest.mark.parametrize("run", range(RUNS))
def test_random_command_lines(tool, run):
    tool.install_library()
    check(tool, vectors(tool.windows)[run], trace=run % 2 == 1)


def test_the_model_itself():
    # The cases the option walk is described by, so that the random runs
    # above compare against the right thing.
    cases = [
        ([], -99), ([b"-HeLp"], -99), ([b"-path", b"a", b"-ascii"], -3), ([b"-ascii", b"-UTF8"], -5),
        ([b"-ascii", b"-ascii"], 0), ([b"-ascii", b"-data", b"-path"], -6), ([b"-ascii", b"-data", b"-path", b"a"], -7),
        ([b"-ascii", b"-utf8", b"-help"], -5), ([b"-ascii", b"-help", b"-utf8"], -99),
        ([b"-utf8", b"-data", b"-path", b"\xc3"], -6),  # a cut sequence leaves no member
    ]
    for args, code in cases:
        assert model(args, False)[0] == code, args
    assert model([b"-ascii", b"-path", b"a", b"", b"-5", b"b", b"-path", b"c"], False)[1] == [encode("a"), encode("c")]


@pytest.mark.builds("native", "native-asan")
def test_one_hundred_thousand_arguments(tool):
    tool.install_library()
    # Short arguments: Linux counts every pointer and string against about
    # 2 MiB in all. Members, empty ones, unknown options and fresh -path
    # groups in turn; the block stays below the 1 MiB the journal shows.
    pattern = [b"x", b"", b"-PATH", b"yz", b"-unknown", b"-path", b"\xc3\xa9"]
    args = [b"-utf8", b"-list", b"-path"] + [pattern[i % len(pattern)] for i in range(100_000 - 3)]
    assert check(tool, args) == 0

