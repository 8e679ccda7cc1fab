#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/cmdline.h"
#include "env/fake_env_test.h"

namespace {

struct TokenCase {
  std::string text;
  std::vector<std::string> calls;
};

const std::string kLong(70000, 'x');  // longer than a 16-bit length

const TokenCase kTokenCases[] = {
    {"-a-b", {"a", "b"}},
    {"-N:\"x-y\"", {"N=x-y"}},
    {"-N:x-y /S:a/b", {"N=x", "y", "S=a", "b"}},
    {"\"two words\" a-b c/d", {"=two words", "=a-b", "=c/d"}},
    {"-L:\"say \"\"hi\"\"\"", {"L=say \"hi\""}},
    {"-L:a\"\"b", {"L=ab"}},
    {"\"unterminated -x y", {"=unterminated -x y"}},
    {" \t\n\v\f\r-a\t-b\r\nc ", {"a", "b", "=c"}},
    {"-N:a:b -:v -", {"N=a:b", "=v", ""}},
    {"-L:" + kLong, {"L=" + kLong}},
    {"", {}},
};

TEST(ScanTest, Tokens) {
  for (const TokenCase& c : kTokenCases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    Recorder scan;
    scan.parse(c.text.c_str());
    EXPECT_EQ(scan.texts(), c.calls);
    EXPECT_EQ(scan.responseFileFailed, 0);
  }
}

struct ResponseCase {
  const char* label;
  std::string text;
  std::map<std::string, std::string> files;
  std::vector<std::string> calls;
  std::vector<std::string> filesRead;
  int32_t failed;
};

const ResponseCase kResponseCases[] = {
    // clang-format off
    {"missing file: later tokens still handled", "-L:a @missing.rsp -S:b", {}, {"L=a", "S=b"}, {"missing.rsp"}, 1},
    {"line ends and tabs are blanks", "@r.rsp -S:b", {{"r.rsp", "-L:x\r\n-R:y\tz"}}, {"L=x", "R=y", "=z", "S=b"},
     {"r.rsp"}, 0},
    {"a zero byte ends the file's text", "@r.rsp", {{"r.rsp", std::string("-L:x\0-S:y", 9)}}, {"L=x"}, {"r.rsp"}, 0},
    {"quoted name runs on past a dash; nested files", "@\"my file\"-L:a",
     {{"my file-L:a", "-S:b @inner"}, {"inner", "-R:c"}}, {"S=b", "R=c"}, {"my file-L:a", "inner"}, 0},
    {"the same file twice in a row is no cycle", "@r @r", {{"r", "x"}}, {"=x", "=x"}, {"r", "r"}, 0},
    {"a file naming itself", "@self", {{"self", "-L:a @self -S:b"}}, {"L=a", "S=b"}, {"self"}, 1},
    {"two files naming each other", "@a -N:z", {{"a", "-L:a @b"}, {"b", "-S:b @a -R:r"}},
     {"L=a", "S=b", "R=r", "N=z"}, {"a", "b"}, 1},
    // clang-format on
};

TEST(ScanTest, ResponseFiles) {
  for (const ResponseCase& c : kResponseCases) {
    SCOPED_TRACE(c.label);
    FakeEnv fake;
    fake.files = c.files;
    Recorder scan;
    scan.parse(c.text.c_str());
    EXPECT_EQ(scan.texts(), c.calls);
    EXPECT_EQ(fake.filesRead, c.filesRead);
    EXPECT_EQ(scan.responseFileFailed, c.failed);
  }
}

// Chains of files that a scan must cut short: one that nests deeper and
// deeper, and one where every file names the next twice (2^30 reads uncut).
TEST(ScanTest, ResponseFileChainsEnd) {
  struct Chain {
    const char* label;
    int fanOut;
  };
  for (const Chain& chain : {Chain{"deep", 1}, Chain{"doubling", 2}}) {
    SCOPED_TRACE(chain.label);
    FakeEnv fake;
    for (int i = 0; i < 30; ++i) {
      std::string next = "@f" + std::to_string(i + 1) + " ";
      std::string contents = "-L:f" + std::to_string(i) + " ";
      for (int k = 0; k < chain.fanOut; ++k) contents += next;
      fake.files["f" + std::to_string(i)] = contents;
    }
    Recorder scan;
    scan.parse("@f0 -S:after");
    EXPECT_EQ(scan.responseFileFailed, 1);
    EXPECT_LE(fake.filesRead.size(), 300u);
    EXPECT_LT(scan.calls.size(), 300u);
    ASSERT_FALSE(scan.calls.empty());
    EXPECT_EQ(scan.texts().front(), "L=f0");
    EXPECT_EQ(scan.texts().back(), "S=after");
  }
}

// One file naming 300 others: the scan reads 256 files in all, that one
// included, and refuses the rest.
TEST(ScanTest, AtMost256ResponseFilesAreRead) {
  FakeEnv fake;
  std::string names;
  for (int i = 1; i <= 300; ++i) {
    names += "@f" + std::to_string(i) + " ";
    fake.files["f" + std::to_string(i)] = "-L:f" + std::to_string(i);
  }
  fake.files["all"] = names;
  Recorder scan;
  scan.parse("@all");
  EXPECT_EQ(fake.filesRead.size(), 256u);
  ASSERT_EQ(scan.calls.size(), 255u);
  EXPECT_EQ(scan.texts().back(), "L=f255");
  EXPECT_EQ(scan.responseFileFailed, 1);
}

// A file of names that do not exist costs an open each: the bound counts
// every file the scan tries, whether it could be read or not.
TEST(ScanTest, ResponseFileBoundCountsFilesTried) {
  FakeEnv fake;
  std::string names;
  for (int i = 0; i < 1000; ++i) names += "@missing" + std::to_string(i) + " ";
  fake.files["names"] = names + "-L:after";
  Recorder scan;
  scan.parse("@names -S:b");
  EXPECT_EQ(fake.filesRead.size(), 256u);
  EXPECT_EQ(fake.filesRead.back(), "missing254");
  EXPECT_EQ(scan.texts(), (std::vector<std::string>{"L=after", "S=b"}));
  EXPECT_EQ(scan.responseFileFailed, 1);
}

}  // namespace
