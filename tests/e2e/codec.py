"""An independent CompUnicode encoder/decoder for the tests: if the tool or
one of our libraries skipped the bit permutation, their bytes would differ
from these."""


def permute(v):
    """Reversal of the seven bits of a group."""
    return int("{:07b}".format(v & 0x7F)[::-1], 2)


def encode_units(units):
    out = bytearray()
    for u in units:
        if u < 0x80:
            out.append(permute(u))
        elif u < 0x4000:
            out += bytes([permute(u & 0x7F) | 0x80, permute(u >> 7)])
        else:
            out += bytes([permute(u & 0x7F) | 0x80, permute((u >> 7) & 0x7F) | 0x80, permute(u >> 14)])
    return bytes(out)


def encode(text):
    """CompUnicode bytes (no terminator) of a Python string."""
    data = text.encode("utf-16-le", "surrogatepass")
    return encode_units([data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)])


def decode(data):
    units, value, shift = [], 0, 0
    for b in data:
        value |= permute(b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            units.append(value & 0xFFFF)
            value, shift = 0, 0
    raw = b"".join(u.to_bytes(2, "little") for u in units)
    return raw.decode("utf-16-le", "surrogatepass")
