"""Expected bytes and journal reading shared by the end-to-end tests."""
import re
import struct

from codec import encode


def path_block(members, locale=b"en"):
    """The path block for CompUnicode members, laid out independently of the
    tool: header, offsets, four zero bytes, texts, then 4n zero bytes."""
    n = len(members)
    total = 19 + 8 * n + sum(len(m) + 1 for m in members)
    head = struct.pack("<I", total) + b"\x01" + locale.ljust(6, b"\0") + struct.pack("<I", n)
    position = 19 + 4 * n
    offsets = b""
    texts = b""
    for m in members:
        offsets += struct.pack("<I", position)
        texts += m + b"\0"
        position += len(m) + 1
    block = head + offsets + b"\0" * 4 + texts + b"\0" * (4 * n)
    assert len(block) == total
    return block


def node_entry(gui, symbolic, length=None, pad=0):
    """A NodeEntry in locale "en", a leaf of string data: entryLength, one
    byte 0xa5 nobody reads, the locale's six bytes, isLeaf 1, dataType 2,
    the offsets of its two texts (21 and behind the first), the texts, then
    pad bytes 0xee. length overrides entryLength (signed)."""
    g, s = encode(gui) + b"\0", encode(symbolic) + b"\0"
    size = 21 + len(g) + len(s) + pad
    return (struct.pack("<i", size if length is None else length) + b"\xa5" + encode("en").ljust(6, b"\0")
            + b"\x01\x02" + struct.pack("<II", 21, 21 + len(g)) + g + s + b"\xee" * pad)


def node_list(members, *entries):
    """A NodeList: headerLength 17, five bytes 0xa5 nobody reads, members,
    rc 0, then the entries."""
    return struct.pack("<I", 17) + b"\xa5" * 5 + struct.pack("<ii", members, 0) + b"".join(entries)


def probe_fields(output):
    """zmx_envprobe's "name=value" lines as a dict: names as texts, values
    as bytes (in the ANSI code page under Wine)."""
    result = {}
    for line in output.splitlines():
        name, _, value = line.partition(b"=")
        result[name.decode()] = value
    return result


def journal_paths(result):
    """The path blocks the substitute received, in call order."""
    return [bytes.fromhex(m) for m in re.findall(r"path=([0-9a-f]+)", result.journal)]


def calls(result):
    """The journal lines without their path dumps, for comparing call order."""
    return [re.sub(r"path=[0-9a-f]+", "path=*", line) for line in result.journal_lines]


def quote(text):
    """A scenario string value."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def node(gui, symbolic, leaf=0, type_=1, locale="en"):
    return "node gui=%s locale=%s symbolic=%s leaf=%d type=%d" % (quote(gui), quote(locale), quote(symbolic),
                                                                   leaf, type_)


def node_lines(index, gui, locale, symbolic, leaf, type_name):
    return ("\tNode %d\n"
            "\t        - GUI Name      = %s\n"
            "\t        - GUI Locale    = %s\n"
            "\t        - Symbolic Name = %s\n"
            "\t        - isLeaf        = %s\n"
            "\t        - NodeData Type = %s\n") % (index, gui, locale, symbolic, leaf, type_name)


__all__ = ["path_block", "node_entry", "node_list", "probe_fields", "journal_paths", "calls", "quote", "node", "node_lines", "encode"]
