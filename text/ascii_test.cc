#include "text/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FoldCase {
  const char* a;
  const char* b;
  bool same;
};

TEST(Ascii, EqualsIgnoringCaseFoldsAsciiLettersOnly) {
  const FoldCase cases[] = {
      {"Interrupts/sec", "INTERRUPTS/SEC", true},
      {"win32_processor.deviceid=\"cpu0\"", "Win32_Processor.DeviceID=\"CPU0\"", true},
      {"-ascii", "-ASCII", true},
      {"TotalVisibleMemorySize", "TOTALVISIBLEMEMORYSIZE", true},  // names of the live library
      {"Size", "sIZE", true},
      {"", "", true},
      {"Processor", "Processo", false},  // a prefix is not the name
      {"\xC3\xA9", "\xC3\x89", false},   // é and É differ beyond ASCII
      {"a[", "A{", false},               // '[' is not a case of '{' (they differ by 0x20)
      {"@", "`", false},
      // What a Turkish 8-bit locale folds 'I' and 'i' to (dotless i, dotted
      // capital I in ISO 8859-9) is not a case of either.
      {"-l\xFDst", "-LIST", false},
      {"-\xDD"
       "st",
       "-ist", false},
  };
  for (const FoldCase& c : cases) {
    EXPECT_EQ(ascii::equalsIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(ascii::equalsIgnoringCase(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

// Every letter, and the bytes on either side of both ranges, where an
// off-by-one in the range test shows.
TEST(Ascii, ToLowerFoldsExactlyAToZ) {
  const std::string in = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[`abcdefghijklmnopqrstuvwxyz{";
  const std::string out = "@abcdefghijklmnopqrstuvwxyz[`abcdefghijklmnopqrstuvwxyz{";
  ASSERT_EQ(in.size(), out.size());
  for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(ascii::toLower(in[i]), out[i]) << in[i];
}

}  // namespace
