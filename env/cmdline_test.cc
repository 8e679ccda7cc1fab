#include "env/cmdline.h"

#include <gtest/gtest.h>

#include <string>

#include "env/fake_env_test.h"

namespace {

const std::string k255 = "C:\\" + std::string(252, 'r');  // a registry value that just fits its 256-byte buffer
const std::string kNone = "(none)";                       // textOf of an absent text

struct DirCase {
  const char* label;
  std::map<std::string, std::string> registry;
  std::optional<std::string> modulePath;
  std::optional<std::string> currentDir;
  std::set<unsigned char> leadBytes;
  std::string programDir, currentDirText, dataDir, logDir, rootDir;
};

const DirCase kDirCases[] = {
    // clang-format off
    {"no installation key", {}, "C:\\agent\\bin\\prog.exe", "C:\\work", {},
     "C:\\agent\\bin\\", "C:\\work\\", "C:\\agent\\bin\\", "C:\\agent\\bin\\", "C:\\agent\\bin\\"},
    {"Data only: LogDir follows it", {{"Data", "D:\\data"}}, "C:\\bin\\p.exe", "C:\\work", {},
     "C:\\bin\\", "C:\\work\\", "D:\\data\\", "D:\\data\\", "C:\\bin\\"},
    {"all three values", {{"Data", "D:\\data\\"}, {"LogDir", "E:\\log"}, {"Root", "F:\\root"}}, "C:\\bin\\p.exe",
     "C:\\work", {}, "C:\\bin\\", "C:\\work\\", "D:\\data\\", "E:\\log\\", "F:\\root\\"},
    {"empty value counts as absent", {{"Data", ""}, {"Root", ""}}, "C:\\bin\\p.exe", "C:\\work", {},
     "C:\\bin\\", "C:\\work\\", "C:\\bin\\", "C:\\bin\\", "C:\\bin\\"},
    // A value that names no one place would make the working directory (or
    // the current drive) the log directory.
    {"values that are not full paths count as absent", {{"Data", "data"}, {"LogDir", ".\\log"}, {"Root", "\\root"}},
     "C:\\bin\\p.exe", "C:\\work", {}, "C:\\bin\\", "C:\\work\\", "C:\\bin\\", "C:\\bin\\", "C:\\bin\\"},
    {"drive-relative and half UNC values count as absent", {{"Data", "D:data"}, {"LogDir", "\\\\srv"}},
     "C:\\bin\\p.exe", "C:\\work", {}, "C:\\bin\\", "C:\\work\\", "C:\\bin\\", "C:\\bin\\", "C:\\bin\\"},
    {"UNC and forward-slash values are full paths", {{"Data", "\\\\srv\\share"}, {"LogDir", "E:/log"}},
     "C:\\bin\\p.exe", "C:\\work", {}, "C:\\bin\\", "C:\\work\\", "\\\\srv\\share\\", "E:/log\\",
     "C:\\bin\\"},
    {"255 characters still get their backslash", {{"LogDir", k255}}, "C:\\bin\\p.exe", "C:\\work", {},
     "C:\\bin\\", "C:\\work\\", "C:\\bin\\", k255 + "\\", "C:\\bin\\"},
    {"256 characters count as absent", {{"LogDir", k255 + "r"}}, "C:\\bin\\p.exe", "C:\\work", {},
     "C:\\bin\\", "C:\\work\\", "C:\\bin\\", "C:\\bin\\", "C:\\bin\\"},
    {"drive root keeps its one backslash", {}, "C:\\bin\\p.exe", "C:\\", {},
     "C:\\bin\\", "C:\\", "C:\\bin\\", "C:\\bin\\", "C:\\bin\\"},
    // Without the executable's folder the working directory does not stand
    // in for it: no directory at all, unless the registry names one.
    {"executable without a folder: no directories", {}, "prog.exe", "C:\\work", {},
     kNone, "C:\\work\\", kNone, kNone, kNone},
    {"executable path too long: no directories", {}, "C:\\" + std::string(300, 'p'), "C:\\work", {},
     kNone, "C:\\work\\", kNone, kNone, kNone},
    {"executable path too long: the registry still counts", {{"Data", "D:\\data"}},
     "C:\\" + std::string(300, 'p'), "C:\\work", {}, kNone, "C:\\work\\", "D:\\data\\", "D:\\data\\", kNone},
    {"neither known: no directories", {}, std::nullopt, std::nullopt, {}, kNone, "", kNone, kNone, kNone},
    {"drive-relative executable path", {}, "C:prog.exe", "C:\\work", {}, "C:", "C:\\work\\", "C:", "C:", "C:\\"},
    {"slashes: the root still gets a backslash", {}, "/opt/agent/prog", "/tmp", {},
     "/opt/agent/", "/tmp\\", "/opt/agent/", "/opt/agent/", "/opt/agent/\\"},
    // 0x95 0x5C is one Shift-JIS character: its trail byte is no separator,
    // and a text ending in it gets a backslash.
    {"DBCS trail byte 0x5C", {{"Data", "D:\\\x95\\"}, {"Root", "R:\\\x95\\\\"}}, "C:\\a\\\x95\\p.exe", "C:\\work",
     {0x95}, "C:\\a\\", "C:\\work\\", "D:\\\x95\\\\", "D:\\\x95\\\\", "R:\\\x95\\\\"},
    {"lead byte at the end stands alone", {{"Data", "D:\\d\x95"}}, "C:\\a\\p.exe", "C:\\work", {0x95},
     "C:\\a\\", "C:\\work\\", "D:\\d\x95\\", "D:\\d\x95\\", "C:\\a\\"},
    // clang-format on
};

TEST(CmdLineTest, Directories) {
  for (const DirCase& c : kDirCases) {
    SCOPED_TRACE(c.label);
    FakeEnv fake;
    fake.registry = c.registry;
    fake.modulePath = c.modulePath;
    fake.currentDir = c.currentDir;
    fake.leadBytes = c.leadBytes;
    CmdLine env(true);
    EXPECT_EQ(textOf(env.programDir), c.programDir);
    EXPECT_EQ(textOf(env.currentDir), c.currentDirText);
    EXPECT_EQ(textOf(env.dataDir), c.dataDir);
    EXPECT_EQ(textOf(env.logDir), c.logDir);
    EXPECT_EQ(textOf(env.rootDir), c.rootDir);
    EXPECT_EQ(textOf(env.tempDataDir), c.rootDir == kNone ? kNone : c.rootDir + "tempdata\\");
    EXPECT_EQ(textOf(env.prodDataDir), c.rootDir == kNone ? kNone : c.rootDir + "proddata\\");
  }
}

TEST(CmdLineTest, ScanWithoutFlagTouchesNothing) {
  FakeEnv fake;
  fake.commandLine = "prog.exe -L:x";
  CmdLine env(false);
  EXPECT_EQ(env.programDir, nullptr);
  EXPECT_EQ(env.logDir, nullptr);
  EXPECT_EQ(env.argText, nullptr);
  EXPECT_EQ(env.optionL, nullptr);
}

struct LineCase {
  const char* label;
  std::optional<std::string> commandLine;
  std::map<uint16_t, std::string> atoms;
  std::string argText, optionL;
};

const LineCase kLineCases[] = {
    {"unquoted name ends at the blank", "p.exe -L:x", {}, " -L:x", "x"},
    {"quoted name with a blank", "\"C:\\Program Files\\p.exe\" -L:x", {}, " -L:x", "x"},
    {"quoted name, rest right behind the quote", "\"p.exe\"-L:x", {}, "-L:x", "x"},
    {"unterminated opening quote", "\"C:\\p.exe -L:x", {}, "", "(none)"},
    {"a tab does not end the name", "p.exe\t-L:x", {}, "", "(none)"},
    {"no command line", std::nullopt, {}, "", "(none)"},
    {"atom replaces the command line", "p.exe /XCL:7 -L:real", {{7, "q.exe -L:atom"}}, " -L:atom", "atom"},
    {"atom number taken in its low 16 bits", "p.exe -L:real /XCL:65543", {{7, "q.exe -L:atom"}}, " -L:atom", "atom"},
    {"atom number read like atol", "p.exe /XCL: +7x", {{7, "q.exe -L:atom"}}, " -L:atom", "atom"},
    {"unknown atom: the real command line", "p.exe /XCL:8 -L:real", {{7, "q.exe -L:atom"}}, " /XCL:8 -L:real", "real"},
    {"\"/XCL:\" is matched in its case", "p.exe /xcl:7 -L:real", {{7, "q.exe -L:atom"}}, " /xcl:7 -L:real", "real"},
};

TEST(CmdLineTest, CommandLineAndAtom) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.label);
    FakeEnv fake;
    fake.commandLine = c.commandLine;
    fake.atoms = c.atoms;
    CmdLine env(true);
    EXPECT_EQ(textOf(env.argText), c.argText);
    EXPECT_EQ(textOf(env.optionL), c.optionL);
  }
}

TEST(CmdLineTest, DataPathOptionLeavesLogDirectory) {
  FakeEnv fake;
  fake.registry = {{"Data", "D:\\data"}};
  fake.commandLine = "p.exe -NDP:D:\\x";
  CmdLine env(true);
  EXPECT_EQ(textOf(env.dataDir), "D:\\x");
  EXPECT_EQ(textOf(env.logDir), "D:\\data\\");
}

// Every option field, so that a value landing in the wrong one shows.
env::Text CmdLine::*const kTextOptions[] = {
    &CmdLine::optionN, &CmdLine::optionN2,  &CmdLine::optionN3, &CmdLine::optionL,  &CmdLine::optionR,
    &CmdLine::optionS, &CmdLine::optionUID, &CmdLine::optionMN, &CmdLine::optionGN, &CmdLine::dataDir};

struct OptionCase {
  const char* text;
  std::vector<std::pair<env::Text CmdLine::*, std::string>> texts;  // fields not named stay none
  int32_t nGiven, initMode, managerMode;
};

const OptionCase kOptionCases[] = {
    {"-N:ipx:abcdefghi:jk", {{&CmdLine::optionN, "ipx:abcdefghi.jk"}}, 1, 0, 0},
    {"-n2:IPX", {{&CmdLine::optionN2, "IPX"}}, 1, 0, 0},
    {"-N3:IPX:abcdefghi:", {{&CmdLine::optionN3, "IPX:abcdefghi."}}, 1, 0, 0},
    {"-N:ABC:abcdefghi:jk -N2:ipx:abcdefgh:ij",
     {{&CmdLine::optionN, "ABC:abcdefghi:jk"}, {&CmdLine::optionN2, "ipx:abcdefgh:ij"}},
     1,
     0,
     0},
    {"-N -L -NDP", {}, 0, 0, 0},
    {"-L: -l:a -L:b", {{&CmdLine::optionL, "b"}}, 0, 0, 0},
    {"-L:", {{&CmdLine::optionL, ""}}, 0, 0, 0},
    {"-R:r /S:s -uid:u -MN:m -gn:g -NDP:D:\\x",
     {{&CmdLine::optionR, "r"},
      {&CmdLine::optionS, "s"},
      {&CmdLine::optionUID, "u"},
      {&CmdLine::optionMN, "m"},
      {&CmdLine::optionGN, "g"},
      {&CmdLine::dataDir, "D:\\x"}},
     0,
     0,
     0},
    {"-INIT -manager:yes", {}, 0, 1, 1},
    {"plain -XYZ:1 -:L -NN:x", {}, 0, 0, 0},
};

TEST(CmdLineTest, OptionTable) {
  for (const OptionCase& c : kOptionCases) {
    SCOPED_TRACE(c.text);
    CmdLine env(false);
    env.parse(c.text);
    for (env::Text CmdLine::*field : kTextOptions) {
      std::string expected = "(none)";
      for (const auto& [named, text] : c.texts) {
        if (named == field) expected = text;
      }
      EXPECT_EQ(textOf(env.*field), expected);
    }
    EXPECT_EQ(env.optionNGiven, c.nGiven);
    EXPECT_EQ(env.initMode, c.initMode);
    EXPECT_EQ(env.managerMode, c.managerMode);
  }
}

}  // namespace
