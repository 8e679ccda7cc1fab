#include "text/utf8.h"

#include <gtest/gtest.h>

namespace {

// Every code unit, surrogates included, encodes on its own into the number
// of bytes unitSize gives and decodes back to itself.
TEST(Utf8Test, EveryCodeUnitRoundTrips) {
  for (uint32_t u = 1; u <= 0xFFFF; ++u) {
    unsigned char bytes[4] = {0, 0, 0, 0};
    const size_t n = utf8::encodeUnit(static_cast<uint16_t>(u), bytes);
    ASSERT_EQ(utf8::unitSize(static_cast<uint16_t>(u)), n) << u;
    uint16_t back = 0;
    ASSERT_EQ(n, utf8::decodeUnit(bytes, &back)) << u;
    ASSERT_EQ(u, back);
  }
}

TEST(Utf8Test, DecodeStopsAtTheTerminator) {
  uint16_t unit = 0x1234;
  const unsigned char* cut[] = {
      reinterpret_cast<const unsigned char*>(""),         reinterpret_cast<const unsigned char*>("\xC3"),
      reinterpret_cast<const unsigned char*>("\xE2"),     reinterpret_cast<const unsigned char*>("\xE2\x82"),
      reinterpret_cast<const unsigned char*>("\xF0\x9F"),
  };
  for (const unsigned char* in : cut) EXPECT_EQ(0u, utf8::decodeUnit(in, &unit));
}

}  // namespace
