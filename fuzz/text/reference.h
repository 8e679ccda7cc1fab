// Plain, out-of-place models of what Str does, for the harnesses to compare
// against. Written apart from text/ on purpose: a shared mistake would hide.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace reference {

// Stops the harness with a message: libFuzzer keeps the input.
#define ZMX_FUZZ_CHECK(condition)                                                        \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

// The groups of one code unit, from the format alone: seven bits a group,
// low bits first, 0x80 on every group but the last, and the seven bits of
// each group in reverse order (the permutation P).
inline void appendCompUnicode(std::string& out, uint16_t unit) {
  const int groups = unit < 0x80 ? 1 : unit < 0x4000 ? 2 : 3;
  for (int g = 0; g < groups; ++g) {
    const unsigned bits = (unit >> (7 * g)) & 0x7Fu;
    unsigned reversed = 0;
    for (int b = 0; b < 7; ++b) {
      if (bits >> b & 1u) reversed |= 0x40u >> b;
    }
    out += static_cast<char>(reversed | (g + 1 < groups ? 0x80u : 0u));
  }
}

// The tool's own reading of a CompUnicode text that its library refused:
// each code unit (its groups up to the first without 0x80, kept to 16 bits)
// is itself when it is ASCII other than zero, else '?'; so is one that the
// end of the text cuts short.
inline std::string asciiReading(const std::string& in) {
  std::string out;
  uint32_t value = 0;
  unsigned shift = 0;
  bool pending = false;
  for (unsigned char g : in) {
    unsigned bits = 0;
    for (int b = 0; b < 7; ++b) {
      if (g >> b & 1u) bits |= 0x40u >> b;
    }
    if (shift < 32) value |= static_cast<uint32_t>(bits) << shift;
    shift += 7;
    pending = true;
    if (!(g & 0x80)) {
      const uint32_t unit = value & 0xFFFFu;
      out += unit != 0 && unit < 0x80 ? static_cast<char>(unit) : '?';
      value = 0;
      shift = 0;
      pending = false;
    }
  }
  // A unit still waiting for its next group at the end was cut short.
  if (pending) out += '?';
  return out;
}

// UTF-8 (lenient, as the tool reads it) to CompUnicode, as a C text: a
// sequence cut short by the end of the text is dropped, and a code unit 0
// ends the text.
inline std::string utf8ToCompUnicode(const std::string& in) {
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    const unsigned b1 = static_cast<unsigned char>(in[i]);
    const size_t len = b1 < 0x80 ? 1 : (b1 >= 0xC0 && b1 <= 0xDF) ? 2 : 3;
    if (i + len > in.size()) break;
    uint32_t unit = 0;
    if (len == 1) {
      unit = b1;
    } else if (len == 2) {
      unit = (b1 & 0x1Fu) << 6 | (static_cast<unsigned char>(in[i + 1]) & 0x3Fu);
    } else {
      unit = (b1 & 0x0Fu) << 12 | (static_cast<unsigned char>(in[i + 1]) & 0x3Fu) << 6 |
             (static_cast<unsigned char>(in[i + 2]) & 0x3Fu);
    }
    if (unit == 0) break;
    appendCompUnicode(out, static_cast<uint16_t>(unit));
    i += len;
  }
  return out;
}

// Code units to UTF-8, each unit on its own (surrogates too).
inline std::string utf8Of(const std::vector<uint16_t>& units) {
  std::string out;
  for (uint16_t u : units) {
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | u >> 6);
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | u >> 12);
      out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// The growth rule, n and total counting the terminator.
inline uint32_t capacityAfterAssign(uint32_t capacity, uint32_t n) {
  return (n > capacity || 2ull * n < capacity) ? static_cast<uint32_t>(3ull * n / 2) : capacity;
}
inline uint32_t capacityAfterAppend(uint32_t capacity, uint32_t total) {
  return total > capacity ? static_cast<uint32_t>(3ull * total / 2) : capacity;
}

}  // namespace reference
