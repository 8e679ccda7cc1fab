#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "diag/ras.h"

namespace {

struct BackupCase {
  std::string logPath;
  std::string backup;
};

TEST(BuildBackupName, ReplacesFirstDotLogOrAppends) {
  const std::string a255(255, 'a');
  const BackupCase cases[] = {
      {"C:\\trace.txt", "C:\\trace.txt.bak"},
      {"C:\\a.logs\\x.log", "C:\\a.bak"},
      {"C:\\dir\\zmxmonit.log", "C:\\dir\\zmxmonit.bak"},
      {"C:\\dir\\zmxmonit.LOG", "C:\\dir\\zmxmonit.LOG.bak"},
      {"x.log.log", "x.bak"},
      {"", ".bak"},
      // ".log" must begin and end within the first 256 characters.
      {std::string(252, 'a') + ".log", std::string(252, 'a') + ".bak"},
      {std::string(253, 'a') + ".log", std::string(253, 'a') + ".l.bak"},
      // No ".log" and no room for ".bak": the base is cut to 255.
      {a255, a255 + ".bak"},
      {std::string(256, 'a'), a255 + ".bak"},
      {std::string(259, 'a'), a255 + ".bak"},
      {std::string(400, 'a'), a255 + ".bak"},
  };
  for (const BackupCase& c : cases) {
    char out[platform::kPathSize + 8];
    memset(out, 'Z', sizeof out);
    buildBackupName(c.logPath.c_str(), out);
    EXPECT_EQ(out, c.backup) << c.logPath;
    EXPECT_EQ(out[platform::kPathSize], 'Z') << "wrote past 260 bytes for " << c.logPath.size() << " characters";
  }
}

std::tm sampleTime() {
  std::tm when{};
  when.tm_year = 2024 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 5;
  when.tm_hour = 7;
  when.tm_min = 8;
  when.tm_sec = 9;
  return when;
}

TEST(FormatRecord, HeaderPrefixMessageAndLineEndByteForByte) {
  struct Case {
    bool withIds;
    const char* prefix;
    const char* message;
    const char* lineEnd;
    std::string expected;
  };
  const Case cases[] = {
      {true, "- ..\\com\\zmxmondm:17 ", "100% done %s %n", "\r\n",
       "2024-03-05 07:08:09 1a2b.ff - ..\\com\\zmxmondm:17  100% done %s %n\r\n"},
      {false, "- f:1 ", "short", "\n", "2024-03-05 07:08:09 - f:1  short\n"},
      {true, "", "", "\n", "2024-03-05 07:08:09 1a2b.ff  \n"},
      {true, nullptr, nullptr, nullptr, "2024-03-05 07:08:09 1a2b.ff  "},
      // The record stays one line: the tabs that begin the message stay,
      // every other control character is a '?'.
      {true, "- f:2 ", "\nbanner\n", "\r\n", "2024-03-05 07:08:09 1a2b.ff - f:2  ?banner?\r\n"},
      {false, "- f:3 ", "\t\tString data=a\n2027-01-01 00:00:00 1.1 - x:1  FORGED\r\tb", "\n",
       "2024-03-05 07:08:09 - f:3  \t\tString data=a?2027-01-01 00:00:00 1.1 - x:1  FORGED??b\n"},
      {true, "- f:4 ", "\x01\x1b[2J\x7f\x1f ~", "\n", "2024-03-05 07:08:09 1a2b.ff - f:4  ??[2J?? ~\n"},
  };
  for (const Case& c : cases) {
    char out[256];
    size_t n = formatRecord(out, sizeof out, sampleTime(), c.withIds, 0x1a2b, 0xff, c.prefix, c.message, c.lineEnd,
                            platform::C1Controls::kNone);
    EXPECT_EQ(std::string(out, n), c.expected);
    EXPECT_EQ(strlen(out), n);
  }
}

TEST(FormatRecord, CutsTheMessageButKeepsTheLineEnd) {
  const std::string message(1000, 'm');
  const std::string header = "2024-03-05 07:08:09 1.2 - f:1  ";
  for (size_t size : {size_t{40}, header.size() + 3, size_t{3}, size_t{2}, size_t{1}}) {
    char out[64];
    memset(out, 'Z', sizeof out);
    size_t n = formatRecord(out, size, sampleTime(), true, 1, 2, "- f:1 ", message.c_str(), "\r\n",
                            platform::C1Controls::kNone);
    ASSERT_LE(n, size - 1) << size;
    EXPECT_EQ(out[n], 0);
    EXPECT_EQ(out[size], 'Z') << size;
    std::string got(out, n);
    std::string full = header + message + "\r\n";
    if (size - 1 >= 2) {
      EXPECT_EQ(got, full.substr(0, size - 3) + "\r\n") << size;
    }
  }
  char untouched = 'Z';
  EXPECT_EQ(formatRecord(&untouched, 0, sampleTime(), true, 1, 2, "", "x", "\n", platform::C1Controls::kNone), 0u);
  EXPECT_EQ(untouched, 'Z');
}

// The C1 controls are written as '?' where the code page has them, and only
// there: in 1252 or 932 the same bytes are characters or lead bytes.
TEST(FormatRecord, C1ControlsAsTheCodePageWritesThem) {
  using platform::C1Controls;
  struct Case {
    C1Controls c1;
    const char* message;
    const char* shown;
  };
  const Case cases[] = {
      {C1Controls::kUtf8,
       "a\xC2\x85"
       "b\xC2\x9F\xC2\xA0\xC3\xA9\xC2",
       "a?b?\xC2\xA0\xC3\xA9\xC2"},
      {C1Controls::kBytes, "a\x85\x80\x9F\xA0\xE9", "a???\xA0\xE9"},
      {C1Controls::kNone, "a\x85\xC2\x85\x82\xA0", "a\x85\xC2\x85\x82\xA0"},
  };
  for (const Case& c : cases) {
    char out[128];
    size_t n = formatRecord(out, sizeof out, sampleTime(), false, 0, 0, "-", c.message, "\n", c.c1);
    EXPECT_EQ(std::string(out, n), std::string("2024-03-05 07:08:09 - ") + c.shown + "\n") << c.message;
  }
}

}  // namespace
