// CompUnicode: UTF-16 code units in 7-bit groups, low bits first. Each group
// carries P(7 bits) and has bit 7 set when another group of the same code
// unit follows. A zero byte ends the text. This header is the one definition
// of the format: the tool's own encoder and our ZMXUCD32 both use it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace compunicode {

namespace detail {

constexpr uint8_t reverseSevenBits(uint8_t v) {
  uint8_t r = 0;
  for (int i = 0; i < 7; ++i) {
    if (v & (1u << i)) r |= static_cast<uint8_t>(1u << (6 - i));
  }
  return r;
}

struct PermuteTable {
  uint8_t value[0x80];
};

constexpr PermuteTable makePermuteTable() {
  PermuteTable t{};
  for (unsigned v = 0; v < 0x80; ++v) t.value[v] = reverseSevenBits(static_cast<uint8_t>(v));
  return t;
}

// Every group of every text goes through P, so it is looked up.
inline constexpr PermuteTable kPermuted = makePermuteTable();

}  // namespace detail

// P, the fixed permutation of the seven bit positions of a group: the
// reversal of the seven bits (bit i moves to bit 6 - i). It is its own
// inverse and must equal the agent's. Bit 7 of v is not looked at.
constexpr uint8_t permute(uint8_t v) { return detail::kPermuted.value[v & 0x7F]; }

constexpr uint8_t kMore = 0x80;

// Groups a code unit takes: 1 below 0x80, 2 below 0x4000, else 3.
constexpr size_t unitSize(uint16_t unit) { return unit < 0x80 ? 1 : unit < 0x4000 ? 2 : 3; }

// Writes the groups of one code unit; returns how many (1 to 3).
inline size_t encodeUnit(uint16_t unit, unsigned char* out) {
  out[0] = permute(unit & 0x7F);
  if (unit < 0x80) return 1;
  out[0] |= kMore;
  out[1] = permute((unit >> 7) & 0x7F);
  if (unit < 0x4000) return 2;
  out[1] |= kMore;
  out[2] = permute(static_cast<uint8_t>(unit >> 14));
  return 3;
}

// Reads one code unit at in: the groups up to and including the first one
// whose flag is clear, kept to 16 bits. Returns the bytes consumed, 0 at the
// terminator. A zero byte inside a code unit ends it there without being
// consumed, so a decoder never reads past the terminator.
inline size_t decodeUnit(const unsigned char* in, uint16_t* unit) {
  uint32_t value = 0;
  size_t n = 0;
  unsigned shift = 0;
  while (in[n] != 0) {
    unsigned char g = in[n++];
    if (shift < 16) value |= static_cast<uint32_t>(permute(g & 0x7F)) << shift;
    shift += 7;
    if (!(g & kMore)) break;
  }
  *unit = static_cast<uint16_t>(value);
  return n;
}

}  // namespace compunicode
