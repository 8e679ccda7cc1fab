#include "text/utf8.h"

namespace utf8 {

size_t encodeUnit(uint16_t unit, unsigned char* out) {
  if (unit < 0x80) {
    out[0] = static_cast<unsigned char>(unit);
    return 1;
  }
  if (unit < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (unit >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
    return 2;
  }
  out[0] = static_cast<unsigned char>(0xE0 | (unit >> 12));
  out[1] = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
  return 3;
}

size_t decodeUnit(const unsigned char* in, uint16_t* unit) {
  const unsigned char b1 = in[0];
  if (b1 == 0) return 0;
  if (b1 < 0x80) {
    *unit = b1;
    return 1;
  }
  // Test each byte for the terminator before looking at the next one.
  const unsigned char b2 = in[1];
  if (b2 == 0) return 0;
  if (b1 >= 0xC0 && b1 <= 0xDF) {
    *unit = static_cast<uint16_t>(((b1 & 0x1F) << 6) | (b2 & 0x3F));
    return 2;
  }
  const unsigned char b3 = in[2];
  if (b3 == 0) return 0;
  *unit = static_cast<uint16_t>(((b1 & 0x0F) << 12) | ((b2 & 0x3F) << 6) | (b3 & 0x3F));
  return 3;
}

}  // namespace utf8
