#include "text/compunicode.h"

#include <gtest/gtest.h>

namespace {

// Every code unit encodes into the number of groups unitSize gives (the
// size query of our ZMXUCD32 relies on it), ends with a clear flag and
// holds no zero byte, and decodes back to itself.
TEST(CompUnicodeTest, EveryCodeUnitRoundTrips) {
  for (uint32_t u = 1; u <= 0xFFFF; ++u) {
    unsigned char groups[4] = {0, 0, 0, 0};
    const size_t n = compunicode::encodeUnit(static_cast<uint16_t>(u), groups);
    ASSERT_EQ(compunicode::unitSize(static_cast<uint16_t>(u)), n) << std::hex << u;
    for (size_t i = 0; i < n; ++i) {
      ASSERT_NE(groups[i], 0) << std::hex << u;
      ASSERT_EQ((groups[i] & compunicode::kMore) != 0, i + 1 < n) << std::hex << u;
    }
    uint16_t back = 0;
    ASSERT_EQ(n, compunicode::decodeUnit(groups, &back)) << std::hex << u;
    ASSERT_EQ(u, back);
  }
}

}  // namespace
