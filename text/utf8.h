// UTF-8 as this system uses it: the 16-bit code units 0x0000 to 0xFFFF only,
// each encoded on its own in one to three bytes. A surrogate code unit gets a
// three-byte sequence of its own; pairs are never joined into four bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace utf8 {

// Bytes a code unit takes: 1 below 0x80, 2 below 0x800, else 3.
constexpr size_t unitSize(uint16_t unit) { return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3; }

// Writes the bytes of one code unit; returns how many (1 to 3).
size_t encodeUnit(uint16_t unit, unsigned char* out);

// Reads one sequence at in without validating it. The lead byte alone fixes
// the length: 0x01-0x7F one byte, 0xC0-0xDF two, every other byte from 0x80
// up three (so four-byte leads and stray continuation bytes come out as some
// code unit, not as an error). Bytes after the lead count by their low six
// bits only. Returns the bytes consumed, or 0 at the terminator and for a
// sequence that the terminator cuts short; it never reads past the zero.
size_t decodeUnit(const unsigned char* in, uint16_t* unit);

}  // namespace utf8
