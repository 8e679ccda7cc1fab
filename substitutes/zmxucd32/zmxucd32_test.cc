// The substitute as the tool reaches it: through the import by ordinal.
#include "text/zmxucd32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "substitutes/zmxucd32/probe.h"
#include "tests/support/test.h"

namespace {

using zmxtest::Bytes;
using zmxtest::bytesOf;

using ByteEntry = uint32_t(ZMX_CALL*)(const char*, char*, uint32_t, uint32_t, uint32_t);

// Size query, then the conversion into exactly that size. Checks that the
// conversion answers the same count and writes nothing behind it; empty on 0.
Bytes convert(ByteEntry entry, const char* source) {
  const uint32_t size = entry(source, nullptr, 0, kZmxucdFlags, kZmxucdReserved);
  if (size == 0) return {};
  std::vector<char> out(size + 8, '\x55');
  EXPECT_EQ(size, entry(source, out.data(), size, kZmxucdFlags, kZmxucdReserved));
  EXPECT_EQ(0, out[size - 1]);
  EXPECT_EQ(size - 1, std::strlen(out.data()));
  for (size_t i = size; i < out.size(); ++i) EXPECT_EQ('\x55', out[i]) << "written behind the size";
  return bytesOf(out.data());
}

struct Pair {
  const char* local;
  Bytes compUnicode;
};

// Fixed bytes as P (the seven bits reversed) makes them: an encoder or
// decoder that skips P, or uses another one, fails.
TEST(ZmxucdTest, AsciiEncodesThroughThePermutation) {
  const Pair pairs[] = {
      {"", {}},
      {"B", {0x21}},
      {"Bz", {0x21, 0x2F}},
      {"a\x7F", {0x43, 0x7F}},
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(p.compUnicode, convert(zmxucdLocalToCompUnicode, p.local)) << p.local;
    const std::string cu(p.compUnicode.begin(), p.compUnicode.end());
    EXPECT_EQ(bytesOf(p.local), convert(zmxucdCompUnicodeToLocal, cu.c_str())) << p.local;
  }
}

TEST(ZmxucdTest, LocalCharactersEncodeByCodePage) {
  std::vector<Pair> pairs;
  switch (zmxucd::localCodePage()) {
    case zmxucd::CodePage::kCp1252:
      pairs = {{"\xE9", {0xCB, 0x40}},  // U+00E9
               {"\x80", {0x9A, 0x41}},  // U+20AC, the euro sign
               {"B\xE9\x80z", {0x21, 0xCB, 0x40, 0x9A, 0x41, 0x2F}}};
      break;
    case zmxucd::CodePage::kCp932:
      pairs = {{"\x82\xA0", {0xA1, 0x03}},        // U+3042
               {"\x92\x86", {0xDA, 0x9C, 0x40}},  // U+4E2D
               {"B\x82\xA0", {0x21, 0xA1, 0x03}}};
      break;
    case zmxucd::CodePage::kUtf8:
      pairs = {{"\xC3\xA9", {0xCB, 0x40}},
               {"\xE4\xB8\xAD", {0xDA, 0x9C, 0x40}},
               {"\xF0\x9F\x98\x80", {0xDE, 0x86, 0x60, 0x80, 0x9E, 0x60}}};  // D83D DE00
      break;
    default:
      GTEST_SKIP() << "no characters beyond ASCII in this code page";
  }
  for (const Pair& p : pairs) {
    SCOPED_TRACE(testing::PrintToString(bytesOf(p.local)));
    EXPECT_EQ(p.compUnicode, convert(zmxucdLocalToCompUnicode, p.local));
    const std::string cu(p.compUnicode.begin(), p.compUnicode.end());
    EXPECT_EQ(bytesOf(p.local), convert(zmxucdCompUnicodeToLocal, cu.c_str()));
  }
}

TEST(ZmxucdTest, Utf16CountsCodeUnitsWithTheTerminator) {
  const char* local = "Bz";
  EXPECT_EQ(3u, zmxucdLocalToUtf16(local, nullptr, 0, kZmxucdFlags, kZmxucdReserved));
  uint16_t units[5] = {0x5555, 0x5555, 0x5555, 0x5555, 0x5555};
  EXPECT_EQ(3u, zmxucdLocalToUtf16(local, units, 3, kZmxucdFlags, kZmxucdReserved));
  EXPECT_EQ(0x42, units[0]);
  EXPECT_EQ(0x7A, units[1]);
  EXPECT_EQ(0, units[2]);
  EXPECT_EQ(0x5555, units[3]);
  if (zmxucd::localCodePage() == zmxucd::CodePage::kCp1252) {
    EXPECT_EQ(std::vector<uint16_t>({0xE9, 0x20AC}), zmxucd::utf16Of("\xE9\x80"));
  }
}

TEST(ZmxucdTest, UnconvertibleTextsGiveZero) {
  std::vector<std::string> local;  // refused by 8 and 3
  // Refused by 5: not CompUnicode.
  const std::vector<std::string> compUnicode = {
      "\xCB",              // cut short by the terminator
      "\x80\x80\x80\x40",  // four groups
      "\xC0\x80\x80\x40",  // four groups whose low 16 bits are not zero
      "\x80\x80\x04",      // comes to zero in 16 bits
  };
  switch (zmxucd::localCodePage()) {
    case zmxucd::CodePage::kAscii:
      local = {"\xE9", "B\x80"};
      break;
    case zmxucd::CodePage::kCp932:
      local = {"\x82"};  // lead byte without its trail byte
      break;
    case zmxucd::CodePage::kUtf8:
      local = {"\xE9", "\xC3", "\xED\xA0\x80"};  // stray, cut, surrogate
      break;
    default:
      break;
  }
  for (const std::string& s : local) {
    SCOPED_TRACE(testing::PrintToString(bytesOf(s.c_str())));
    EXPECT_EQ(0u, zmxucdLocalToCompUnicode(s.c_str(), nullptr, 0, kZmxucdFlags, kZmxucdReserved));
    EXPECT_EQ(0u, zmxucdLocalToUtf16(s.c_str(), nullptr, 0, kZmxucdFlags, kZmxucdReserved));
  }
  for (const std::string& s : compUnicode) {
    SCOPED_TRACE(testing::PrintToString(bytesOf(s.c_str())));
    EXPECT_EQ(0u, zmxucdCompUnicodeToLocal(s.c_str(), nullptr, 0, kZmxucdFlags, kZmxucdReserved));
  }
}

// A character the code page cannot carry becomes its default character, as
// the system's conversion makes it, so a name with one still converts; the
// rest of the text stays, and no best-fit character stands in.
TEST(ZmxucdTest, CharactersTheCodePageCannotCarryBecomeQuestionMarks) {
  struct Row {
    const char* compUnicode;
    const char* local;
  };
  std::vector<Row> rows;
  switch (zmxucd::localCodePage()) {
    case zmxucd::CodePage::kAscii:
      rows.push_back({"\xCB\x40", "?"});  // U+00E9
      break;
    case zmxucd::CodePage::kCp1252:
      rows.push_back({"\xDA\x9C\x40", "?"});  // U+4E2D
      rows.push_back({"\x80\x86\x60", "?"});  // lone surrogate
      break;
    case zmxucd::CodePage::kCp932:
      rows.push_back({"\xCB\x40", "?"});  // U+00E9, not 'e'
      break;
    case zmxucd::CodePage::kUtf8:
      rows.push_back({"\x80\x86\x60", "?"});  // lone surrogate
      break;
    default:
      GTEST_SKIP() << "code page " << zmxucd::codePageName(zmxucd::localCodePage());
  }
  // "表(H9y(H.exe": the groups of '(' and 'H' are a line feed and a tab.
  // U+FF3C, the full-width reverse solidus, must not become a '\\'.
  const zmxucd::CodePage page = zmxucd::localCodePage();
  if (page == zmxucd::CodePage::kAscii || page == zmxucd::CodePage::kCp1252) {
    rows.push_back({"\x8B\x84\x20\x0A\x09\x4E\x4F\x0A\x09\x3A\x53\x0F\x53", "?(H9y(H.exe"});
    rows.push_back({"\x9E\xBF\x60", "?"});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(bytesOf(row.compUnicode)));
    EXPECT_EQ(bytesOf(row.local), convert(zmxucdCompUnicodeToLocal, row.compUnicode));
  }
}

TEST(ZmxucdTest, RefusesOtherConstantsAndShortBuffers) {
  EXPECT_EQ(0u, zmxucdLocalToCompUnicode("B", nullptr, 0, 41, 0));
  EXPECT_EQ(0u, zmxucdCompUnicodeToLocal("\x21", nullptr, 0, kZmxucdFlags, 1));
  EXPECT_EQ(0u, zmxucdLocalToUtf16("B", nullptr, 0, 0, 0));

  char out[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(0u, zmxucdLocalToCompUnicode("Bz", out, 2, kZmxucdFlags, kZmxucdReserved));
  EXPECT_EQ('x', out[0]);  // nothing written, not even a cut text
  EXPECT_EQ(3u, zmxucdLocalToCompUnicode("Bz", out, 4, kZmxucdFlags, kZmxucdReserved));
  EXPECT_EQ(1u, zmxucdLocalToCompUnicode(nullptr, nullptr, 0, kZmxucdFlags, kZmxucdReserved));

  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(0u, zmxucdCompUnicodeToLocal("\x21\x2F", out, 2, kZmxucdFlags, kZmxucdReserved));
  EXPECT_EQ('x', out[0]);
  EXPECT_EQ(3u, zmxucdCompUnicodeToLocal("\x21\x2F", out, 3, kZmxucdFlags, kZmxucdReserved));
  EXPECT_STREQ("Bz", out);
  EXPECT_EQ(1u, zmxucdCompUnicodeToLocal(nullptr, out, 1, kZmxucdFlags, kZmxucdReserved));
  EXPECT_EQ(0, out[0]);
}

// ASCII, a character the code page carries, and one it cannot carry: the
// texts the conversions build up piece by piece.
struct Mixed {
  std::string local;        // "B" and the carried character
  std::string compUnicode;  // the same in CompUnicode
  std::string extra;        // the character it cannot carry, in CompUnicode
};

Mixed mixedText() {
  switch (zmxucd::localCodePage()) {
    case zmxucd::CodePage::kCp1252:
      return {"B\xE9", "\x21\xCB\x40", "\xDA\x9C\x40"};  // U+00E9, U+4E2D
    case zmxucd::CodePage::kCp932:
      return {"B\x82\xA0", "\x21\xA1\x03", "\xCB\x40"};  // U+3042, U+00E9
    case zmxucd::CodePage::kUtf8:
      return {"B\xC3\xA9", "\x21\xCB\x40", "\x80\x86\x60"};  // U+00E9, a lone surrogate
    default:
      return {"B", "\x21", "\xCB\x40"};  // U+00E9
  }
}

std::string repeated(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Thousands of characters: every buffer the conversions fill has to grow
// many times over, and what it held before must survive each step.
TEST(ZmxucdTest, LongTextsConvertWhole) {
  const Mixed m = mixedText();
  const size_t times = 3000;
  const std::string local = repeated(m.local, times);
  EXPECT_EQ(bytesOf(repeated(m.compUnicode, times).c_str()), convert(zmxucdLocalToCompUnicode, local.c_str()));
  EXPECT_EQ(times * zmxucd::utf16Of(m.local.c_str()).size() + 1,
            zmxucdLocalToUtf16(local.c_str(), nullptr, 0, kZmxucdFlags, kZmxucdReserved));
  EXPECT_EQ(bytesOf(repeated(m.local + "?", times).c_str()),
            convert(zmxucdCompUnicodeToLocal, repeated(m.compUnicode + m.extra, times).c_str()));
}

#ifndef _WIN32
// Natively the character set follows LC_ALL, LC_CTYPE and LANG from one call
// to the next, though it is kept between calls while they stay the same.
TEST(ZmxucdTest, CharacterSetFollowsTheEnvironment) {
  const std::vector<uint16_t> e = {0xE9};
  zmxtest::ScopedEnv all("LC_ALL", "C.UTF-8");
  EXPECT_EQ(e, zmxucd::utf16Of("\xC3\xA9"));
  zmxtest::ScopedEnv ascii("LC_ALL", "C");
  EXPECT_TRUE(zmxucd::utf16Of("\xC3\xA9").empty());
  EXPECT_EQ(bytesOf("?"), convert(zmxucdCompUnicodeToLocal, "\xCB\x40"));
  zmxtest::ScopedEnv unset("LC_ALL", nullptr);
  zmxtest::ScopedEnv ctype("LC_CTYPE", "C.UTF-8");
  EXPECT_EQ(e, zmxucd::utf16Of("\xC3\xA9"));
  EXPECT_EQ(bytesOf("\xC3\xA9"), convert(zmxucdCompUnicodeToLocal, "\xCB\x40"));
}
#endif

}  // namespace
