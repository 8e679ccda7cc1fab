#include <gtest/gtest.h>

#include <string>

#include "env/cmdline.h"
#include "env/fake_env_test.h"

namespace {

// The process-wide instance is built by the first call only; this is the one
// test in the program that calls logDirPath.
TEST(LogDirPathTest, BuiltOnceAndBounded) {
  {
    FakeEnv fake;
    fake.registry = {{"LogDir", "C:\\logs"}};
    char path[260] = {};
    EXPECT_EQ(std::string(logDirPath(path, "zmxmonit.log")), "C:\\logs\\zmxmonit.log");
  }
  FakeEnv later;
  later.registry = {{"LogDir", "D:\\other"}};
  struct Case {
    std::string name, path;
  };
  const std::string longest(259 - 8, 'n');
  const Case cases[] = {
      {"zmxmondm.dbg", "C:\\logs\\zmxmondm.dbg"},
      {"", "C:\\logs\\"},
      {longest, "C:\\logs\\" + longest},
      {longest + "n", ""},  // would need 260 characters: left empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    char path[260] = {};
    EXPECT_EQ(std::string(logDirPath(path, c.name.c_str())), c.path);
  }
  char path[260] = {};
  EXPECT_EQ(std::string(logDirPath(path, nullptr)), "C:\\logs\\");
  EXPECT_TRUE(later.filesRead.empty());
}

}  // namespace
