#include "text/str.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "substitutes/zmxucd32/probe.h"
#include "tests/support/test.h"
#include "text/ucd.h"

namespace {

using zmxtest::Bytes;
using zmxtest::bytesOf;

// The whole buffer, terminator and the bytes behind it included.
Bytes bufferOf(Str& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.text());
  return Bytes(p, p + s.capacity());
}

// A Str in the state that only a failed allocation produces: no buffer.
class BareStr : public Str {
 public:
  BareStr() {
    std::free(buffer_);
    buffer_ = nullptr;
    capacity_ = 0;
  }
};

TEST(StrTest, ConstructsAnExactCopy) {
  Str none(nullptr);
  EXPECT_STREQ("", none.text());
  EXPECT_EQ(1u, none.capacity());
  EXPECT_EQ(0u, none.length());

  const char source[] = "abc";
  Str copy(source);
  EXPECT_NE(source, copy.text());
  EXPECT_STREQ("abc", copy.text());
  EXPECT_EQ(4u, copy.capacity());
}

TEST(StrTest, WithoutBufferActsAsTheEmptyText) {
  BareStr bare;
  EXPECT_EQ(0u, bare.length());
  EXPECT_EQ(0, bare.at(0));
  EXPECT_EQ(1, bare.utf8ToCompUnicode());
  EXPECT_EQ(nullptr, bare.text());
  bare.append("ab");
  EXPECT_STREQ("ab", bare.text());
  EXPECT_EQ(4u, bare.capacity());  // floor(3 * 3 / 2)
}

struct GrowthCase {
  const char* initial;  // held with capacity length + 1
  const char* given;
  uint32_t capacity;
  bool reused;  // the old buffer stays in place
};

// A case names itself by its two texts: "abc_ab" assigns (or appends) "ab"
// to "abc"; "empty" and "null" stand for "" and no text.
std::string textName(const char* text) { return !text ? "null" : *text ? text : "empty"; }
std::string growthName(const ::testing::TestParamInfo<GrowthCase>& info) {
  return textName(info.param.initial) + "_" + textName(info.param.given);
}
void PrintTo(const GrowthCase& c, std::ostream* out) {
  *out << textName(c.initial) << " with " << textName(c.given) << ": capacity " << c.capacity
       << (c.reused ? ", buffer reused" : ", new buffer");
}

class AssignTest : public ::testing::TestWithParam<GrowthCase> {};

// n is the given text's length plus one; a new buffer takes floor(3n/2).
TEST_P(AssignTest, GrowsAndShrinksByTheRule) {
  const GrowthCase& c = GetParam();
  Str s(c.initial);
  const char* before = s.text();
  s.assign(c.given);
  EXPECT_STREQ(c.given ? c.given : "", s.text());
  EXPECT_EQ(c.capacity, s.capacity());
  if (c.reused) {
    EXPECT_EQ(before, s.text());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AssignTest,
                         ::testing::Values(GrowthCase{"", "abc", 6, false},          // 4 > 1
                                           GrowthCase{"abc", "ab", 4, true},         // 3 <= 4, 6 >= 4
                                           GrowthCase{"abc", "abc", 4, true},        // n equal to capacity
                                           GrowthCase{"abc", "abcd", 7, false},      // 5 > 4
                                           GrowthCase{"abc", "a", 4, true},          // 2 * 2 not below 4
                                           GrowthCase{"abc", "", 1, false},          // 2 * 1 below 4
                                           GrowthCase{"abc", nullptr, 1, false},     // none is the empty text
                                           GrowthCase{"abcdefgh", "abc", 6, false},  // 2 * 4 below 9
                                           GrowthCase{"abcdefg", "abc", 8, true}),   // 2 * 4 not below 8
                         growthName);

TEST(StrTest, AssignShrinksAfterGrowing) {
  Str s(nullptr);
  s.assign("abc");
  EXPECT_EQ(6u, s.capacity());
  s.assign("");
  EXPECT_EQ(1u, s.capacity());
  EXPECT_STREQ("", s.text());
}

class AppendTest : public ::testing::TestWithParam<GrowthCase> {};

// total is both lengths plus one; a new buffer takes floor(3 total / 2).
TEST_P(AppendTest, GrowsByTheRuleAndNeverShrinks) {
  const GrowthCase& c = GetParam();
  Str s(c.initial);
  const char* before = s.text();
  s.append(c.given);
  EXPECT_EQ(std::string(c.initial) + (c.given ? c.given : ""), s.text());
  EXPECT_EQ(c.capacity, s.capacity());
  if (c.reused) {
    EXPECT_EQ(before, s.text());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AppendTest,
                         ::testing::Values(GrowthCase{"abc", "abc", 10, false},  // 7 > 4
                                           GrowthCase{"ab", "c", 6, false},      // 4 > 3
                                           GrowthCase{"abc", "", 4, true}, GrowthCase{"abc", nullptr, 4, true},
                                           GrowthCase{"", "", 1, true}),
                         growthName);

TEST(StrTest, AppendFillsRoomBeforeGrowingAgain) {
  Str s("abc");
  s.append("abc");  // capacity 10
  const char* grown = s.text();
  s.append("xyz");  // total 10, fits
  EXPECT_EQ(grown, s.text());
  EXPECT_STREQ("abcabcxyz", s.text());
  s.append("!");  // total 11: floor(33 / 2)
  EXPECT_EQ(16u, s.capacity());
  EXPECT_STREQ("abcabcxyz!", s.text());
}

TEST(StrTest, AtAddressesTheWholeBufferAndNothingElse) {
  Str s(nullptr);
  s.assign("abc");
  s.assign("ab");  // capacity 6 kept, terminator at 2
  ASSERT_EQ(6u, s.capacity());
  EXPECT_EQ(s.text() + 2, &s.at(2));  // the terminator
  EXPECT_EQ(s.text() + 5, &s.at(5));  // past the terminator, inside the buffer
  char& outside = s.at(6);
  EXPECT_NE(s.text() + 6, &outside);
  EXPECT_EQ(&outside, &s.at(0xFFFFFFFFu));  // -1 as a signed index
  EXPECT_EQ(0, outside);

  s.at(1) = 0;  // how callers cut a text short
  EXPECT_EQ(1u, s.length());
  EXPECT_EQ(6u, s.capacity());
}

TEST(StrTest, WritesThroughTheSharedZeroByteDoNotStick) {
  Str s("abc");
  s.at(100) = 'x';
  EXPECT_EQ(0, s.at(100));
  EXPECT_EQ(0, Str("q").at(7));
  // The empty text is a byte of its own.
  s.at(4) = 'y';
  EXPECT_STREQ("", Str(nullptr).text());
  s.assign(nullptr);
  EXPECT_STREQ("", s.text());
  s.append(nullptr);
  EXPECT_STREQ("", s.text());
}

// --- Conversions through a stand-in for ZMXUCD32 ---------------------------

struct Call {
  std::string source;
  bool destination;
  uint32_t size;
  uint32_t flags;
  uint32_t reserved;
};

// What the stand-in answers: the count for the size query and the bytes (or
// code units) it writes.
struct Script {
  uint32_t count = 0;
  Bytes bytes;
  std::vector<uint16_t> units;
  std::vector<Call> calls;
};
Script* script = nullptr;

uint32_t ZMX_CALL fakeBytes(const char* source, char* destination, uint32_t size, uint32_t flags, uint32_t reserved) {
  script->calls.push_back({source, destination != nullptr, size, flags, reserved});
  if (destination != nullptr) std::memcpy(destination, script->bytes.data(), script->bytes.size());
  return script->count;
}

uint32_t ZMX_CALL fakeUnits(const char* source, uint16_t* destination, uint32_t size, uint32_t flags,
                            uint32_t reserved) {
  script->calls.push_back({source, destination != nullptr, size, flags, reserved});
  if (destination != nullptr) {
    std::memcpy(destination, script->units.data(), script->units.size() * sizeof(uint16_t));
  }
  return script->count;
}

class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script = &script_;
    ucd::entries() = {fakeBytes, fakeBytes, fakeUnits};
  }
  void TearDown() override {
    ucd::entries() = ucd::libraryEntries();
    script = nullptr;
  }
  Script script_;
};

using Conversion = int32_t (Str::*)();
const Conversion kLibraryConversions[] = {&Str::toCompUnicode, &Str::fromCompUnicode, &Str::toUtf8};

TEST_F(ConversionTest, RefusedSizeQueryLeavesTheStrByteForByte) {
  for (Conversion convert : {&Str::toCompUnicode, &Str::toUtf8}) {
    script_.calls.clear();
    Str s(nullptr);
    s.assign("abcdefg");
    s.assign("abcdef");  // capacity 12 kept, a byte behind the terminator left over
    const Bytes before = bufferOf(s);
    const char* buffer = s.text();

    EXPECT_EQ(0, (s.*convert)());
    EXPECT_EQ(buffer, s.text());
    EXPECT_EQ(12u, s.capacity());
    EXPECT_EQ(before, bufferOf(s));
    ASSERT_EQ(1u, script_.calls.size());  // the size query only
  }
}

// A CompUnicode text the library refuses is read by the tool itself, in
// the same buffer: ASCII as it is, every other code unit '?'. Its groups
// never reach the output as local bytes ("\x0A\x09" would be a line feed
// and a tab).
TEST_F(ConversionTest, RefusedCompUnicodeIsReadByTheToolItself) {
  const struct {
    const char* compUnicode;
    const char* local;
  } rows[] = {
      {"\x0A\x09", "(H"},
      {"\x8B\x84\x20\x0A\x09\x4E\x4F\x0A\x09\x3A\x53\x0F\x53", "?(H9y(H.exe"},  // U+8868 first
      {"\x43\x80\x80\x80\x40\x43", "a?a"},                                      // four groups are one code unit
      {"\x80\x80\x04\x43", "?a"},                                               // a unit that comes to zero
      {"\x43\x23\x81", "ab?"},  // cut short by the terminator ('@' in its 7 bits)
      {"\x43\x23\xA8", "ab?"},  // ... a line feed
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.local);
    Str s(row.compUnicode);
    const char* buffer = s.text();
    const uint32_t capacity = s.capacity();
    EXPECT_EQ(0, s.fromCompUnicode());
    EXPECT_STREQ(row.local, s.text());
    EXPECT_EQ(buffer, s.text());
    EXPECT_EQ(capacity, s.capacity());
  }
}

TEST(StrTest, ControlBytesBecomeQuestionMarks) {
  Str s("a\nb\rc\td\x01\x1F\x7F \x80\xE9\x81\x40~");
  s.replaceControls();
  EXPECT_STREQ("a?b?c?d??? \x80\xE9\x81\x40~", s.text());
  BareStr bare;
  bare.replaceControls();
  EXPECT_EQ(nullptr, bare.text());
}

TEST_F(ConversionTest, WithoutBufferNothingIsCalled) {
  for (Conversion convert : kLibraryConversions) {
    BareStr bare;
    EXPECT_EQ(0, (bare.*convert)());
    EXPECT_EQ(nullptr, bare.text());
  }
  EXPECT_TRUE(script_.calls.empty());
}

TEST_F(ConversionTest, ByteConversionsTakeExactlyTheQueriedSize) {
  for (Conversion convert : {&Str::toCompUnicode, &Str::fromCompUnicode}) {
    script_ = Script{};
    script_.count = 4;
    script_.bytes = {0x21, 0xCB, 0x40, 0x00};
    Str s("B\xE9");

    EXPECT_EQ(1, (s.*convert)());
    EXPECT_EQ(Bytes({0x21, 0xCB, 0x40}), bytesOf(s.text()));
    EXPECT_EQ(4u, s.capacity());
    ASSERT_EQ(2u, script_.calls.size());
    for (const Call& call : script_.calls) {
      EXPECT_EQ("B\xE9", call.source);
      EXPECT_EQ(42u, call.flags);
      EXPECT_EQ(0u, call.reserved);
    }
    EXPECT_FALSE(script_.calls[0].destination);
    EXPECT_EQ(0u, script_.calls[0].size);
    EXPECT_TRUE(script_.calls[1].destination);
    EXPECT_EQ(4u, script_.calls[1].size);
  }
}

struct Utf8Case {
  std::vector<uint16_t> units;  // without the zero unit
  Bytes utf8;
};

TEST_F(ConversionTest, ToUtf8EncodesEachCodeUnitOnItsOwn) {
  const Utf8Case cases[] = {
      {{}, {}},
      {{0x42, 0x7F}, {0x42, 0x7F}},
      {{0x80}, {0xC2, 0x80}},
      {{0x7FF}, {0xDF, 0xBF}},
      {{0x800}, {0xE0, 0xA0, 0x80}},
      {{0x20AC}, {0xE2, 0x82, 0xAC}},
      {{0xD83D, 0xDE00}, {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}},  // never joined
      {{0xFFFF}, {0xEF, 0xBF, 0xBF}},
  };
  for (const Utf8Case& c : cases) {
    script_ = Script{};
    script_.units = c.units;
    script_.units.push_back(0);
    script_.count = static_cast<uint32_t>(script_.units.size());
    Str s("local");

    EXPECT_EQ(1, s.toUtf8());
    EXPECT_EQ(c.utf8, bytesOf(s.text()));
    EXPECT_EQ(c.utf8.size() + 1, s.capacity());
    ASSERT_EQ(2u, script_.calls.size());
    EXPECT_EQ(script_.count, script_.calls[1].size);  // counted in code units
  }
}

// --- utf8ToCompUnicode --------------------------------------------------------

struct InPlaceCase {
  const char* utf8;
  Bytes compUnicode;
};

// CompUnicode bytes as P (the reversal of the seven bits) makes them, so a
// codec that leaves P out fails here: 'B' 0x42 becomes 0x21, 'z' 0x7A 0x2F.
const InPlaceCase kInPlaceCases[] = {
    {"", {}},
    {"Bz", {0x21, 0x2F}},
    {"\xC3\xA9", {0xCB, 0x40}},            // 0x00E9
    {"\xDF\xBF", {0xFF, 0x78}},            // 0x07FF
    {"\xE0\xA0\x80", {0x80, 0x04}},        // 0x0800
    {"\xE2\x82\xAC", {0x9A, 0x41}},        // 0x20AC: three bytes, two groups
    {"\xE4\xB8\xAD", {0xDA, 0x9C, 0x40}},  // 0x4E2D: three groups
    // The edges of the size classes: the last code unit of one group, the
    // first and last of two, the first and last of three.
    {"\x7F", {0x7F}},                      // 0x007F
    {"\xC2\x80", {0x80, 0x40}},            // 0x0080
    {"\xE3\xBF\xBF", {0xFF, 0x7F}},        // 0x3FFF
    {"\xE4\x80\x80", {0x80, 0x80, 0x40}},  // 0x4000
    {"\xEF\xBF\xBF", {0xFF, 0xFF, 0x60}},  // 0xFFFF
    {"\xED\xA0\x80", {0x80, 0x86, 0x60}},  // 0xD800 on its own
    {"B\xC3\xA9z", {0x21, 0xCB, 0x40, 0x2F}},
    {"\xC0\x80"
     "B",
     {}},  // overlong zero: the text ends there
    {"\xC3"
     "A",
     {0xC1, 0x40}},                      // top bits of a trail byte are ignored
    {"\x80\x81\x81", {0x41}},            // a stray continuation byte leads three
    {"\xF0\x9F\x98\x80", {0x8D, 0x78}},  // four bytes: 0x07D8, then a cut 0x80
    {"B\xC3", {0x21}},                   // cut sequences are dropped
    {"B\xE4\xB8", {0x21}},
    {"\xE4", {}},
};

TEST(Utf8ToCompUnicodeTest, RewritesInPlace) {
  for (const InPlaceCase& c : kInPlaceCases) {
    SCOPED_TRACE(testing::PrintToString(bytesOf(c.utf8)));
    Str s(c.utf8);  // exactly length + 1 bytes: a read past the zero shows under ASan
    const char* buffer = s.text();
    const uint32_t capacity = s.capacity();
    EXPECT_EQ(1, s.utf8ToCompUnicode());
    EXPECT_EQ(c.compUnicode, bytesOf(s.text()));
    EXPECT_EQ(buffer, s.text());
    EXPECT_EQ(capacity, s.capacity());
  }
}

// --- Through the real ZMXUCD32 -----------------------------------------------

TEST(StrLibraryTest, AsciiRoundTripsThroughCompUnicode) {
  Str s("Bz");
  ASSERT_EQ(1, s.toCompUnicode());
  EXPECT_EQ(Bytes({0x21, 0x2F}), bytesOf(s.text()));
  EXPECT_EQ(3u, s.capacity());
  ASSERT_EQ(1, s.fromCompUnicode());
  EXPECT_STREQ("Bz", s.text());
  ASSERT_EQ(1, s.toUtf8());
  EXPECT_STREQ("Bz", s.text());
  EXPECT_EQ(3u, s.capacity());
}

TEST(StrLibraryTest, LocalCharactersConvert) {
  const zmxucd::CodePage page = zmxucd::localCodePage();
  const char* local = nullptr;
  Bytes compUnicode, utf8;
  switch (page) {
    case zmxucd::CodePage::kCp1252:  // é and the euro sign
      local = "\xE9\x80";
      compUnicode = {0xCB, 0x40, 0x9A, 0x41};
      utf8 = {0xC3, 0xA9, 0xE2, 0x82, 0xAC};
      break;
    case zmxucd::CodePage::kCp932:  // hiragana a
      local = "\x82\xA0";
      compUnicode = {0xA1, 0x03};
      utf8 = {0xE3, 0x81, 0x82};
      break;
    case zmxucd::CodePage::kUtf8:
      local = "\xC3\xA9\xE2\x82\xAC";
      compUnicode = {0xCB, 0x40, 0x9A, 0x41};
      utf8 = bytesOf(local);
      break;
    default:
      GTEST_SKIP() << "no characters beyond ASCII in code page " << zmxucd::codePageName(page);
  }
  Str s(local);
  ASSERT_EQ(1, s.toCompUnicode());
  EXPECT_EQ(compUnicode, bytesOf(s.text()));
  EXPECT_EQ(compUnicode.size() + 1, s.capacity());
  ASSERT_EQ(1, s.fromCompUnicode());
  EXPECT_EQ(bytesOf(local), bytesOf(s.text()));
  ASSERT_EQ(1, s.toUtf8());
  EXPECT_EQ(utf8, bytesOf(s.text()));
  EXPECT_EQ(utf8.size() + 1, s.capacity());
}

TEST(StrLibraryTest, TextTheCodePageCannotCarryBecomesQuestionMarks) {
  // A CompUnicode text the local code page has no character for.
  const char* compUnicode = nullptr;
  switch (zmxucd::localCodePage()) {
    case zmxucd::CodePage::kCp1252:
      compUnicode = "\xDA\x9C\x40";
      break;  // 0x4E2D
    case zmxucd::CodePage::kUtf8:
      compUnicode = "\x80\x86\x60";
      break;  // lone 0xD800
    default:
      compUnicode = "\xCB\x40";
      break;  // 0x00E9
  }
  Str s(compUnicode);
  EXPECT_EQ(1, s.fromCompUnicode());
  EXPECT_STREQ("?", s.text());
}

}  // namespace
