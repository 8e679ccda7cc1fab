#include "monapi/zmxmonapdll.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "monapi/monpath.h"
#include "monapi/records.h"
#include "monapi/zmxmonap.h"
#include "platform/platform.h"
#include "tests/support/test.h"

namespace {

using zmxtest::besideProgram;
using zmxtest::lines;
using zmxtest::readBytes;
using zmxtest::substitute;

#define ZMX_ENTRY_NAME(result, name, parameters) #name,
const char* const kEntries[] = {ZMX_MONAP_ENTRY_POINTS(ZMX_ENTRY_NAME)};
#undef ZMX_ENTRY_NAME

// Counts the unloads and time-zone resets the wrapper asks the platform
// for, and marks the latter in the journal so its order against Init shows.
int unloads = 0;
int timeZoneResets = 0;
std::string journalPath;

void countingFree(void* module) {
  ++unloads;
  platform::systemServices().freeLibrary(module);
}

void markingTimeZone() {
  ++timeZoneResets;
  if (FILE* f = std::fopen(journalPath.c_str(), "ab")) {
    std::fputs("tzset\n", f);
    std::fclose(f);
  }
  platform::systemServices().initTimeZone();
}

// Points the substitute at a scenario and a journal of this test's own,
// and watches the platform calls; everything is put back afterwards.
class MonApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string base = besideProgram(
        {std::string("zmx_monapi_tests-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()});
    scenarioPath_ = base + ".scn";
    journalPath = base + ".journal";
    std::remove(journalPath.c_str());
    scenarioVar_.emplace("ZMXMONAP_SCENARIO", scenarioPath_);
    journalVar_.emplace("ZMXMONAP_JOURNAL", journalPath);
    writeScenario("");
    unloads = timeZoneResets = 0;
    os_->freeLibrary = countingFree;
    os_->initTimeZone = markingTimeZone;
  }

  void TearDown() override {
    std::remove(scenarioPath_.c_str());
    std::remove(journalPath.c_str());
  }

  void writeScenario(const std::string& text) {
    std::ofstream out(scenarioPath_, std::ios::binary | std::ios::trunc);
    out << text;
  }

  std::vector<std::string> journal() const { return lines(readBytes(journalPath)); }

 private:
  std::string scenarioPath_;
  std::optional<zmxtest::ScopedEnv> scenarioVar_;
  std::optional<zmxtest::ScopedEnv> journalVar_;
  zmxtest::ScopedServices os_;
};

// Every wrapper but Init and Term answers with its fixed value when the
// library cannot be reached.
void expectFixedValues(ZMXMonAPIDLL& api) {
  int probe = 0;
  EXPECT_EQ(api.GetNodeList(nullptr), nullptr);
  EXPECT_EQ(api.FreeNodeList(reinterpret_cast<NodeList*>(&probe)), 1);
  EXPECT_EQ(api.GetHandle(nullptr), nullptr);
  EXPECT_EQ(api.ReleaseHandle(reinterpret_cast<HandleInfo*>(&probe)), 1);
  EXPECT_EQ(api.GetData(7), nullptr);
  EXPECT_EQ(api.FreeData(reinterpret_cast<DataPoint*>(&probe)), 1);
  EXPECT_EQ(api.FreeData(nullptr), 1);
  EXPECT_EQ(api.GetMetaData(7), nullptr);
  EXPECT_EQ(api.FreeMetaData(reinterpret_cast<MetaData*>(&probe)), 1);
  EXPECT_EQ(api.LogDebug(5), 0);
}

TEST_F(MonApiTest, NothingLoadedLeavesTheWrapperInertAndUnloadsNothing) {
  const std::string missing = substitute("absent");
  struct Case {
    const char* label;
    const char* name;
  } cases[] = {
      {"null name", nullptr},
      {"missing file", missing.c_str()},
      {"unknown base name", "zmxmonap-absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    unloads = timeZoneResets = 0;
    {
      ZMXMonAPIDLL api(c.name);
      EXPECT_EQ(api.module(), nullptr);
      EXPECT_EQ(api.loadCount(), 0u);
      EXPECT_EQ(api.status(), 6);
      EXPECT_FALSE(api.isReady());
      EXPECT_EQ(api.getProcedure("ZMXMonAPIInit"), nullptr);
      EXPECT_EQ(api.Init(), 1);
      EXPECT_EQ(api.Term(), 1);
      expectFixedValues(api);
      if (c.name) {
        ASSERT_NE(api.libraryName(), nullptr);
        EXPECT_STREQ(api.libraryName(), c.name);
        EXPECT_NE(api.libraryName(), c.name);
      } else {
        EXPECT_EQ(api.libraryName(), nullptr);
      }
    }
    EXPECT_EQ(unloads, 0);
    EXPECT_EQ(timeZoneResets, 0);
  }
  EXPECT_TRUE(journal().empty());
}

TEST_F(MonApiTest, AMissingEntryPointKeepsInitUncalledButTermRunsAndTheLibraryUnloads) {
  for (const char* entry : kEntries) {
    SCOPED_TRACE(entry);
    std::remove(journalPath.c_str());
    unloads = timeZoneResets = 0;
    {
      ZMXMonAPIDLL api(substitute(std::string("no-") + entry).c_str());
      ASSERT_NE(api.module(), nullptr);
      EXPECT_EQ(api.loadCount(), 1u);
      EXPECT_EQ(api.status(), 6);
      EXPECT_FALSE(api.isReady());
      EXPECT_EQ(api.getProcedure(entry), nullptr);
      expectFixedValues(api);
      EXPECT_TRUE(journal().empty());
    }
    std::vector<std::string> expected;
    if (std::strcmp(entry, "ZMXMonAPITerm") != 0) expected.push_back("Term outstanding=none -> 0");
    EXPECT_EQ(journal(), expected);
    EXPECT_EQ(unloads, 1);
    EXPECT_EQ(timeZoneResets, 0);
  }
}

TEST_F(MonApiTest, AFailedInitKeepsItsStatusAndNoCallReachesTheLibrary) {
  writeScenario("init 3\nhandle handle=5\nmetadata\ndata number=1\nnodelist\nlogdebug 9\n");
  {
    ZMXMonAPIDLL api(substitute().c_str());
    EXPECT_NE(api.module(), nullptr);
    EXPECT_EQ(api.status(), 3);
    EXPECT_FALSE(api.isReady());
    expectFixedValues(api);
  }
  EXPECT_EQ(journal(), (std::vector<std::string>{"tzset", "Init -> 3", "Term outstanding=none -> 0"}));
  EXPECT_EQ(unloads, 1);
}

TEST_F(MonApiTest, AReadyWrapperPassesArgumentsAndResultsThroughUnchanged) {
  writeScenario(
      "handle handle=0x00C0FFEE\n"
      "metadata rate=250\n"
      "data rc=1\n"
      "data number=12.5\n"
      "nodelist\n"
      "node gui=A symbolic=a leaf=1 type=1\n"
      "logdebug 42\n"
      "term 17\n");
  MonPath path;
  ASSERT_EQ(path.addCompUnicodeMember("xy"), 1);
  PathBuffer* block = path.buildPathBuffer();
  ASSERT_NE(block, nullptr);
  {
    ZMXMonAPIDLL api(substitute().c_str());
    ASSERT_TRUE(api.isReady());
    EXPECT_EQ(api.load(), 1);  // already loaded: counted, not loaded again
    EXPECT_EQ(api.loadCount(), 2u);

    HandleInfo* handle = api.GetHandle(block);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handleinfo::handle(handle), 0x00C0FFEEu);
    MetaData* meta = api.GetMetaData(handleinfo::handle(handle));
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(metadata::dataRate(meta), 250);
    DataPoint* first = api.GetData(handleinfo::handle(handle));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(datapoint::rc(first), 1);
    EXPECT_EQ(api.FreeData(first), 0);
    DataPoint* second = api.GetData(handleinfo::handle(handle));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(datapoint::numeric(second), 12.5);
    EXPECT_EQ(api.FreeMetaData(meta), 0);
    EXPECT_EQ(api.FreeData(second), 0);
    EXPECT_EQ(api.FreeData(nullptr), 0);
    EXPECT_EQ(api.ReleaseHandle(handle), 0);

    NodeList* list = api.GetNodeList(block);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(nodelist::members(list), 1);
    EXPECT_EQ(api.FreeNodeList(list), 0);
    EXPECT_EQ(api.LogDebug(-4), 42);
    EXPECT_EQ(api.Term(), 17);
    EXPECT_EQ(unloads, 0);
  }
  EXPECT_EQ(unloads, 1);  // once, however often load() counted
  // 30 bytes: length, 1, "en" in six bytes, one member, its offset 23, four
  // zero bytes, "xy" and its NUL, four zero bytes.
  const std::string pathHex =
      std::string("1e000000") + "01" + "656e00000000" + "01000000" + "17000000" + "00000000" + "787900" + "00000000";
  EXPECT_EQ(journal(), (std::vector<std::string>{
                           "tzset",
                           "Init -> 0",
                           "GetHandle path=" + pathHex + " -> #1",
                           "GetMetaData handle=0x00C0FFEE -> #2",
                           "GetData handle=0x00C0FFEE -> #3",
                           "FreeData #3 -> 0",
                           "GetData handle=0x00C0FFEE -> #4",
                           "FreeMetaData #2 -> 0",
                           "FreeData #4 -> 0",
                           "FreeData null -> 0",
                           "ReleaseHandle #1 -> 0",
                           "GetNodeList path=" + pathHex + " -> #5",
                           "FreeNodeList #5 -> 0",
                           "LogDebug -4 -> 42",
                           "Term outstanding=none -> 17",
                           "Term outstanding=none -> 17",
                       }));
  freePathBuffer(block);
}

}  // namespace
