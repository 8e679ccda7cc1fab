#include "substitutes/monap-live/livetext.h"

#include <gtest/gtest.h>

#include "text/compunicode.h"

namespace {

TEST(LiveText, CompUnicodeRoundTripsEveryUnitSize) {
  // One, two and three groups per unit, and a pair of surrogates.
  const char* cases[] = {"",
                         "TALVIK",
                         "% Processor Time",
                         "caf\xC3\xA9",
                         "\xE2\x82\xAC 5",
                         "\xE4\xB8\xAD",
                         "\xF0\x9D\x84\x9E",
                         "ROOT\\CIMV2",
                         "Win32_Processor.DeviceID=\"CPU0\""};
  for (const char* utf8 : cases) {
    std::string packed = live::toCompUnicode(utf8);
    EXPECT_EQ(std::string(utf8), live::fromCompUnicode(reinterpret_cast<const unsigned char*>(packed.c_str()))) << utf8;
  }
}

TEST(LiveText, EncodesUnitsAsTheCodecDoes) {
  // U+20AC takes two groups, U+4E2D three, the pair U+D834 U+DD1E three each.
  unsigned char euro[3], middle[3];
  ASSERT_EQ(2u, compunicode::encodeUnit(0x20AC, euro));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(euro), 2), live::toCompUnicode("\xE2\x82\xAC"));
  ASSERT_EQ(3u, compunicode::encodeUnit(0x4E2D, middle));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(middle), 3), live::toCompUnicode("\xE4\xB8\xAD"));
  EXPECT_EQ(6u, live::toCompUnicode("\xF0\x9D\x84\x9E").size());
  EXPECT_EQ(std::string(1, static_cast<char>(compunicode::permute('e'))) + static_cast<char>(compunicode::permute('n')),
            live::toCompUnicode("en"));
}

TEST(LiveText, CleanUtf8ReplacesWhatIsNotUtf8) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},                                                     // byte that never starts a sequence
      {"\xC3", "\xEF\xBF\xBD"},                                  // cut short at the end
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(c.out), live::cleanUtf8(c.in)) << c.in;
}

TEST(LiveText, CleanNameLeavesNoControlCharacter) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"sleep", "sleep"},
      {"a\nb\tc\rd", "a\uFFFDb\uFFFDc\uFFFDd"},
      {"\x7F", "\xEF\xBF\xBD"},                      // DEL
      {"\xC2\x85", "\xEF\xBF\xBD"},                  // U+0085, the C1 next line
      {"\xC2\xA0~ \xFF", "\xC2\xA0~ \xEF\xBF\xBD"},  // no-break space, tilde and blank stay
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(c.out), live::cleanName(c.in)) << c.in;
  EXPECT_EQ("a\uFFFDb", live::cleanName(std::string("a\0b", 3)));
}

}  // namespace
