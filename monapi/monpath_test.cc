#include "monapi/monpath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monapi/records.h"
#include "tests/support/test.h"

namespace {

using zmxtest::hex;

std::string hexOf(const PathBuffer* block) { return hex(pathBufferBytes(block), pathBufferLength(block)); }

TEST(MonPathTest, PathBufferIsLaidOutByteForByte) {
  struct Case {
    const char* label;
    std::vector<const char*> members;  // CompUnicode, stored as typed
    std::string bytes;                 // the whole block in hex
  } cases[] = {
      {"no member: 19 bytes", {}, std::string("13000000") + "01" + "656e00000000" + "00000000" + "00000000"},
      {"one member of 3 bytes: 28 + 3, offset 23",
       {"abc"},
       std::string("1f000000") + "01" + "656e00000000" + "01000000" + "17000000" + "00000000" + "61626300" +
           "00000000"},
      {"members of 6 and 10 bytes: 53 bytes, offsets 27 and 34",
       {"abcdef", "0123456789"},
       std::string("35000000") + "01" + "656e00000000" + "02000000" + "1b000000" + "22000000" + "00000000" +
           "61626364656600" + "3031323334353637383900" + "0000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MonPath path;
    for (const char* member : c.members) ASSERT_EQ(path.addCompUnicodeMember(member), 1);
    EXPECT_EQ(path.getMemberCount(), c.members.size());
    PathBuffer* block = path.buildPathBuffer();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(pathBufferLength(block), c.bytes.size() / 2);
    EXPECT_EQ(hexOf(block), c.bytes);
    freePathBuffer(block);
  }
}

enum class Add { kASCII, kCompUnicode, kUTF8 };

int32_t add(MonPath& path, Add how, const char* text) {
  switch (how) {
    case Add::kASCII:
      return path.addASCIIMember(text);
    case Add::kCompUnicode:
      return path.addCompUnicodeMember(text);
    case Add::kUTF8:
      return path.addUTF8Member(text);
  }
  return -1;
}

// What each add operation does with null, empty and ordinary text, read
// back from the block the library would receive.
TEST(MonPathTest, AddOperationsConvertOrRefuseTheirText) {
  struct Case {
    const char* label;
    Add how;
    const char* text;
    int32_t result;
    std::string member;  // CompUnicode bytes stored, when added
  } cases[] = {
      {"ASCII null", Add::kASCII, nullptr, 0, ""},
      {"CompUnicode null", Add::kCompUnicode, nullptr, 0, ""},
      {"UTF-8 null", Add::kUTF8, nullptr, 0, ""},
      {"ASCII empty is a member", Add::kASCII, "", 1, ""},
      {"CompUnicode empty", Add::kCompUnicode, "", 0, ""},
      {"UTF-8 empty", Add::kUTF8, "", 0, ""},
      {"ASCII converted", Add::kASCII, "AB", 1, "\x41\x21"},
      {"CompUnicode as typed", Add::kCompUnicode, "\xcb\x40", 1, "\xcb\x40"},
      {"UTF-8 converted", Add::kUTF8, "\xc3\xa9", 1, "\xcb\x40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MonPath path;
    EXPECT_EQ(add(path, c.how, c.text), c.result);
    EXPECT_EQ(path.getMemberCount(), static_cast<uint32_t>(c.result));
    if (c.result == 0) continue;
    PathBuffer* block = path.buildPathBuffer();
    ASSERT_NE(block, nullptr);
    const unsigned char* bytes = pathBufferBytes(block);
    EXPECT_EQ(pathBufferLength(block), 28 + c.member.size());
    ASSERT_EQ(rec::u32(block, 15), 23u);
    std::string stored(reinterpret_cast<const char*>(bytes + 23));
    EXPECT_EQ(hex(stored), hex(c.member));
    freePathBuffer(block);
  }
}

TEST(MonPathTest, PrintableFormJoinsMembersInOneSharedText) {
  MonPath empty;
  EXPECT_STREQ(empty.getPrintable(), "<null>");

  MonPath path;
  path.addASCIIMember("AB");
  path.addASCIIMember("CD");
  path.addASCIIMember("AB");
  const char* joined = path.getPrintable();
  EXPECT_STREQ(joined, "AB,CD,AB");

  // One text serves every path; each call gives the form of its own path.
  EXPECT_STREQ(empty.getPrintable(), "<null>");
  EXPECT_STREQ(path.getPrintable(), "AB,CD,AB");
}

}  // namespace
