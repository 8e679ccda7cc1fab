"""Reads the resources of a 32-bit PE file (the .rsrc tree) and the version
resource inside, independently of the tool that wrote them."""
import struct

RT_VERSION = 16
RT_MANIFEST = 24


def resources(data):
    """{(type, name, language): bytes} of a PE32 image given as bytes; ids are
    ints, names strings."""
    assert data[:2] == b"MZ"
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    assert struct.unpack_from("<H", data, optional)[0] == 0x10B, "not PE32"
    # Data directory 2 (resources) of the PE32 optional header.
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, optional + 96 + 2 * 8)
    if not rsrc_size:
        return {}
    table = optional + optional_size

    def offset(rva):
        for i in range(sections):
            vsize, vaddr, rawsize, rawptr = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            if vaddr <= rva < vaddr + max(vsize, rawsize):
                return rawptr + rva - vaddr
        raise AssertionError("RVA 0x%x in no section" % rva)

    base = offset(rsrc_rva)

    def name_of(entry_name):
        if entry_name & 0x80000000:
            at = base + (entry_name & 0x7FFFFFFF)
            length = struct.unpack_from("<H", data, at)[0]
            return data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
        return entry_name

    found = {}

    def walk(directory, path):
        named, ids = struct.unpack_from("<HH", data, base + directory + 12)
        for i in range(named + ids):
            entry_name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
            key = path + (name_of(entry_name),)
            if target & 0x80000000:
                walk(target & 0x7FFFFFFF, key)
            else:
                rva, size = struct.unpack_from("<II", data, base + target)
                assert len(key) == 3, key
                found[key] = data[offset(rva):offset(rva) + size]

    walk(0, ())
    return found


def _node(data, pos):
    """One node of a version resource: (key, value bytes, children), end."""
    length, value_length, kind = struct.unpack_from("<HHH", data, pos)
    end = pos + length
    p = pos + 6
    while data[p:p + 2] != b"\0\0":
        p += 2
    key = data[pos + 6:p].decode("utf-16-le")
    p = (p + 2 + 3) & ~3
    # Text values count their length in 16-bit units, binary ones in bytes.
    size = value_length * 2 if kind == 1 else value_length
    value = data[p:p + size]
    p = (p + size + 3) & ~3
    children = []
    while p < end:
        child, p = _node(data, p)
        children.append(child)
        p = (p + 3) & ~3
    return (key, value, children), end


def version_info(block):
    """The fixed file version, product version and file type, and the strings
    of every string table, of a VS_VERSIONINFO resource."""
    (key, value, children), _ = _node(block, 0)
    assert key == "VS_VERSION_INFO"
    fields = struct.unpack_from("<13I", value)
    assert fields[0] == 0xFEEF04BD
    def four(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}
    for name, _, tables in children:
        if name == "StringFileInfo":
            for _, _, entries in tables:
                for entry, text, _ in entries:
                    strings[entry] = text.decode("utf-16-le").rstrip("\0")
    return {"file": four(fields[2], fields[3]), "product": four(fields[4], fields[5]),
            "type": fields[9], "strings": strings}
