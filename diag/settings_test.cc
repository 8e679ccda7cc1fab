#include "diag/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "diag/ras.h"
#include "tests/support/test.h"

namespace {

using zmxtest::fileExists;
using zmxtest::readBytes;
using zmxtest::ScratchDir;
using zmxtest::writeBytes;

class SettingsTest : public ::testing::Test {
 protected:
  std::string settings() const { return dir_.path("zmxmonit.dbg"); }
  std::string traceSwitch() const { return dir_.path("zmxmondm.dbg"); }
  std::string log() const { return dir_.path("zmxmonit.log"); }
  ScratchDir dir_;
};

TEST_F(SettingsTest, ReadSettingFollowsTheLineRules) {
  struct Case {
    std::string content;
    const char* key;
    const char* value;  // null: no value
  };
  const std::string longValue(300, 'v');
  const Case cases[] = {
      {"FileMax=512K", "FileMax", "512K"},
      {"  ==FileMax = 64K # most the log may hold\n", "FileMax", "64K"},
      {"FileMax = a = b  c   \n", "FileMax", "a = b  c"},
      {"FileMax==5\n", "FileMax", "=5"},
      {"FileMax=\n", "FileMax", ""},
      {"FileMax =   # nothing\n", "FileMax", ""},
      {"FileMax=5\r junk behind the CR\n", "FileMax", "5"},
      {"FileMax=5\r\nClear=true\r\n", "Clear", "true"},
      {"FileMax=\t5\t\n", "FileMax", "\t5\t"},
      {"filemax=5\n", "FileMax", nullptr},
      {"FileMaxX=5\nFileMax=6\n", "FileMax", "6"},
      {"Max=5\nFileMax=6\n", "Max", "5"},
      {"FileMax=1\nFileMax=2\n", "FileMax", "1"},
      {"FileMax 5000\n", "FileMax", nullptr},
      {"FileMax 5000\nFileMax=7\n", "FileMax", nullptr},
      {"FileMax\n", "FileMax", nullptr},
      {"FileMax\t=5\n", "FileMax", nullptr},
      {"# FileMax=5\n\n   \n=\nFileMax=9", "FileMax", "9"},
      {"Clear=true\n", "FileMax", nullptr},
      {"", "FileMax", nullptr},
      {std::string("FileMax=5\0 hidden\nClear=1", 26), "FileMax", "5"},
      {"FileMax=" + longValue + "\n", "FileMax", nullptr /* checked below */},
      {"FileMax=1\n", "", nullptr},
  };
  for (const Case& c : cases) {
    writeBytes(settings(), c.content);
    char value[platform::kPathSize + 8];
    memset(value, 0, platform::kPathSize);
    memset(value + platform::kPathSize, 'Z', 8);
    const char* got = readSetting(settings().c_str(), c.key, value);
    EXPECT_EQ(value[platform::kPathSize], 'Z') << c.content;
    if (c.content.find(longValue) != std::string::npos) {
      // Longer than the buffer holds: cut to 259 characters.
      ASSERT_EQ(got, value);
      EXPECT_EQ(std::string(got), longValue.substr(0, 259));
    } else if (!c.value) {
      EXPECT_EQ(got, nullptr) << c.content << " / " << c.key << " -> " << got;
    } else {
      ASSERT_EQ(got, value) << c.content;
      EXPECT_STREQ(got, c.value) << c.content;
    }
  }
  char value[platform::kPathSize] = {};
  EXPECT_EQ(readSetting(dir_.path("missing.dbg").c_str(), "FileMax", value), nullptr);
  EXPECT_EQ(readSetting(nullptr, "FileMax", value), nullptr);
}

TEST(ParseSize, LeadingNumberScaledByFirstSizeLetter) {
  struct Case {
    const char* text;
    int32_t size;
  };
  const Case cases[] = {
      // clang-format off
      {nullptr, 0},       {"", 0},
      {"abc", 0},         {"10000", 10000},
      {"512K", 524288},   {"2m", 2097152},
      {"1.5M", 1048576},  {"2Mk", 2097152},
      {"3kM", 3072},      {"-5", -5},
      {"-2k", -2048},     {" \t+7k", 7168},
      {"5 kb", 5120},     {"k5", 0},
      {"x9", 0},          {"2047M", 2146435072},
      {"2097151K", 2147482624},
      // Beyond 32 bits: the largest count, never a wrapped one.
      {"2048M", INT32_MAX},
      {"2097152K", INT32_MAX},
      {"99999999999999999999", INT32_MAX},
      {"-4096M", INT32_MIN},
      // clang-format on
  };
  for (const Case& c : cases) EXPECT_EQ(parseSize(c.text), c.size) << (c.text ? c.text : "(none)");
}

TEST_F(SettingsTest, SizeLimitFromFileMax) {
  struct Case {
    const char* content;  // null: no settings file
    int32_t limit;
  };
  const Case cases[] = {
      {nullptr, 1999872},
      {"FileMax=512K\n", 524288},
      {"FileMax=2m\n", 2097152},
      {"FileMax=10000\n", 9216},
      {"FileMax=1.5M\n", 1048576},
      {"FileMax=2Mk\n", 2097152},
      {"FileMax=-5\n", 1999872},
      {"FileMax=abc\n", 1999872},
      {"FileMax=\n", 1999872},
      {"FileMax=0\n", 1999872},
      {"FileMax=1000\n", 0},
      {"FileMax = 64K # most the log may hold\n", 65536},
      {"filemax=5\n", 1999872},
      {"FileMax=8K\nFileMax=16K\n", 8192},
      {"FileMax 5000\n", 1999872},
      {"FileMax=2048M\n", 2147482624},
      {"FileMax=2097152K\n", 2147482624},
  };
  for (const Case& c : cases) {
    std::remove(settings().c_str());
    if (c.content) writeBytes(settings(), c.content);
    RAS ras(log().c_str(), false, false);
    applyDebugSettings(ras, traceSwitch().c_str(), settings().c_str());
    EXPECT_EQ(ras.sizeLimit(), c.limit) << (c.content ? c.content : "(no file)");
    EXPECT_GT(fileMaxSetting(settings().c_str()), 0);
  }
}

TEST_F(SettingsTest, SwitchFileAndClear) {
  struct Case {
    const char* content;
    enum { kNone, kFile, kDirectory } traceSwitch;
    bool cleared;
  };
  const Case cases[] = {
      // clang-format off
      {"Clear = TRUE\n", Case::kFile, true},
      {"Clear=yes\n", Case::kFile, false},
      {"Clear=true\n", Case::kNone, true},
      {"clear=true\n", Case::kNone, false},
      {"Clear=trueish\n", Case::kDirectory, false},
      {"", Case::kDirectory, false},
      // clang-format on
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(traceSwitch());
    if (c.traceSwitch == Case::kFile) writeBytes(traceSwitch(), "");
    if (c.traceSwitch == Case::kDirectory) std::filesystem::create_directory(traceSwitch());
    writeBytes(settings(), c.content);
    writeBytes(log(), "old\n");

    RAS ras(log().c_str(), false, false);
    const int32_t traceEnabled = applyDebugSettings(ras, traceSwitch().c_str(), settings().c_str());
    const bool on = c.traceSwitch != Case::kNone;
    EXPECT_EQ(traceEnabled, on ? 1 : 0) << c.content;
    EXPECT_EQ(ras.enabled(), on) << c.content;
    EXPECT_EQ(readBytes(log()), c.cleared ? "" : "old\n") << c.content;
    EXPECT_EQ(settingOn(settings().c_str(), "Clear"), c.cleared) << c.content;
  }
  // Clearing creates a missing log file.
  std::remove(log().c_str());
  writeBytes(settings(), "Clear=True\n");
  RAS ras(log().c_str(), false, false);
  applyDebugSettings(ras, traceSwitch().c_str(), settings().c_str());
  EXPECT_TRUE(fileExists(log()));
}

}  // namespace
