#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "com/programstate.h"
#include "com/zmxmondm.h"
#include "platform/platform.h"
#include "tests/support/test.h"

namespace {

using zmxtest::ScopedEnv;
using zmxtest::ScopedServices;

// Each test program writes its scenario beside itself: the working
// directory may be anywhere, or shared with another program's run.
const std::string& loopScenario() {
  static const std::string path = zmxtest::besideProgram({"zmx_com_tests-loop.scn"});
  return path;
}

TEST(FormatMessage, CutsAtTheBufferAndCountsWhatItWrote) {
  std::string longText(1000, 'x');
  EXPECT_EQ(formatMessage("%s", longText.c_str()), 255);
  EXPECT_EQ(std::strlen(state.message), 255u);
  EXPECT_EQ(formatMessage("a%sb", "-"), 3);
  EXPECT_STREQ(state.message, "a-b");
}

// --- the waiting loop, against the scenario substitute, with a fake sleep --

std::vector<uint32_t> sleeps;
void fakeSleep(uint32_t ms) { sleeps.push_back(ms); }

struct LoopCase {
  const char* name;
  const char* data;  // the scenario's data lines
  int32_t rate;
  size_t sleepCount;
  uint32_t eachSleep;
  const char* output;
};

// How a failing case names itself ("where GetParam() = ...").
void PrintTo(const LoopCase& c, std::ostream* out) {
  *out << c.name << " {rate " << c.rate << ", " << c.sleepCount << " sleeps of " << c.eachSleep << " ms, output \""
       << c.output << "\"}";
}

// A -data operation against the scenario substitute, with a fake sleep.
// What the operation leaves for the exit path is given back here, as the
// exit path would.
class DataRun {
 protected:
  void start(const std::string& scenarioText, const char* member) {
    std::ofstream scenario(loopScenario(), std::ios::binary);
    scenario << scenarioText;
    scenario.close();
    state.monApi = new ZMXMonAPIDLL(zmxtest::substitute().c_str());
    ASSERT_TRUE(state.monApi->isReady());
    if (member[0] != 0) state.path->addASCIIMember(member);
    state.asciiSelected = 1;
    sleeps.clear();
    os_->sleepMs = fakeSleep;
  }
  void finish() {
    if (state.metaData) state.monApi->FreeMetaData(state.metaData);
    if (state.handle) state.monApi->ReleaseHandle(state.handle);
    state.metaData = nullptr;
    state.handle = nullptr;
    delete state.monApi;
    state.monApi = nullptr;
    delete state.path;
    state.path = new MonPath();
    freePathBuffer(state.pathBlock);
    state.pathBlock = nullptr;
    state.output.assign("");
    std::remove(loopScenario().c_str());
  }

  ScopedEnv scenario_{"ZMXMONAP_SCENARIO", loopScenario()};
  ScopedEnv journal_{"ZMXMONAP_JOURNAL", nullptr};
  ScopedServices os_;
};

class WaitingLoop : public ::testing::TestWithParam<LoopCase>, protected DataRun {
 protected:
  void SetUp() override {
    const LoopCase& c = GetParam();
    start("handle handle=7\nmetadata rate=" + std::to_string(c.rate) + "\n" + c.data, "m");
  }
  void TearDown() override { finish(); }
};

TEST_P(WaitingLoop, SleepsAndResult) {
  const LoopCase& c = GetParam();
  EXPECT_EQ(getData(), kExitOk);
  EXPECT_EQ(sleeps.size(), c.sleepCount);
  for (uint32_t ms : sleeps) EXPECT_EQ(ms, c.eachSleep);
  EXPECT_STREQ(state.output.text(), c.output);
  EXPECT_EQ(state.handle, nullptr);
  EXPECT_EQ(state.metaData, nullptr);
  EXPECT_EQ(state.dataPoint, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitingLoop,
    ::testing::Values(
        // The bound counts sleeping only; the last sleep is not followed by
        // another request.
        LoopCase{"RateAboveTheLongestWait", "data rc=1\n", 20000, 4, 15000, ""},
        LoopCase{"SevenSecondsSleepsNineTimes", "data null\n", 7000, 9, 7000, ""},
        LoopCase{"ValidOnTheThirdRequest", "data rc=1\ndata rc=2\ndata number=12.5\n", 1000, 2, 1000, "12.50"},
        LoopCase{"FirstValueNeedsNoSleep", "data number=3\n", 1000, 0, 0, "3.00"},
        LoopCase{"NumberWinsOverString", "data number=1 string=\"s\"\n", 1000, 0, 0, "1.00"},
        LoopCase{"StringValue", "data string=\"text\"\n", 1000, 0, 0, "text"},
        // A library without a data rate is asked once a second for a minute.
        LoopCase{"ZeroRate", "data rc=1\n", 0, 60, 1000, ""}, LoopCase{"NegativeRate", "data rc=1\n", -5, 60, 1000, ""},
        // A valid record without a value is waited on like an invalid one.
        LoopCase{"NoFlagBitForever", "data flags=0\n", 50, 1200, 50, ""},
        LoopCase{"NoFlagBitThenValue", "data flags=0xFFFFFFFC\ndata number=2\n", 50, 1, 50, "2.00"}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

// --- -data without a monitor to read: the code, and nothing asked for -----

struct EndCase {
  const char* name;
  const char* scenario;
  const char* member;  // "" for a path without members
  int32_t rc;
  bool handleLeft;  // the library's handle is left for the exit path
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name << " {rc " << c.rc << "}"; }

class DataEnds : public ::testing::TestWithParam<EndCase>, protected DataRun {
 protected:
  void SetUp() override { start(GetParam().scenario, GetParam().member); }
  void TearDown() override { finish(); }
};

TEST_P(DataEnds, WithItsCodeBeforeAnyValueIsAskedFor) {
  const EndCase& c = GetParam();
  EXPECT_EQ(getData(), c.rc);
  EXPECT_TRUE(sleeps.empty());
  EXPECT_STREQ(state.output.text(), "");
  EXPECT_EQ(state.handle != nullptr, c.handleLeft);
  EXPECT_EQ(state.dataPoint, nullptr);
  // A path without members is refused before a block is built for it.
  EXPECT_EQ(state.pathBlock == nullptr, c.rc == kExitEmptyPath);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataEnds,
    ::testing::Values(EndCase{"EmptyPath", "handle handle=7\nmetadata rate=1\ndata number=1\n", "", kExitEmptyPath,
                              false},
                      EndCase{"NoHandle", "handle null\n", "m", kExitNoHandle, false},
                      EndCase{"InvalidHandle", "handle rc=5\n", "m", kExitNoHandle, true},
                      EndCase{"NoMetaData", "handle handle=7\nmetadata null\n", "m", kExitNoMetaData, true},
                      EndCase{"InvalidMetaData", "handle handle=7\nmetadata rc=1\n", "m", kExitNoMetaData, true}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// --- trace reports: the lines as the log receives them ----------------------

class Reports : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::services().truncateFile(state.traceLog.logPath());
    state.traceEnabled = 1;
    state.traceLog.setEnabled(true);
  }
  void TearDown() override {
    state.traceEnabled = 0;
    state.traceLog.setEnabled(false);
    platform::services().deleteFile(state.traceLog.logPath());
  }
  // The messages of the records written so far, header cut off at the
  // source location's two blanks.
  static std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const std::string& line : zmxtest::lines(zmxtest::readBytes(state.traceLog.logPath()), platform::kLineEnd)) {
      size_t at = line.find("zmxmondm:");
      size_t cut = line.find("  ", at);
      if (at != std::string::npos && cut != std::string::npos) out.push_back(line.substr(cut + 2));
    }
    return out;
  }
};

TEST_F(Reports, LogBytesTwelveToALineWithTrailingSpace) {
  unsigned char bytes[19];
  for (int i = 0; i < 19; ++i) bytes[i] = static_cast<unsigned char>(0xF0 + i);
  logBytes(bytes, 13);
  logBytes(bytes, 0);
  logBytes(nullptr, 5);
  std::vector<std::string> m = messages();
  ASSERT_EQ(m.size(), 8u);
  EXPECT_EQ(m[0], "Data length=13");
  EXPECT_EQ(m[1], "   [ 0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09 0x0A 0x0B ]");
  EXPECT_EQ(m[2], "     0xF0 0xF1 0xF2 0xF3 0xF4 0xF5 0xF6 0xF7 0xF8 0xF9 0xFA 0xFB ");
  EXPECT_EQ(m[3], "     0xFC ");
  EXPECT_EQ(m[4], "Data length=0");
  EXPECT_EQ(m[5], "logBytes() was passed 0 data");
  EXPECT_EQ(m[6], "Data length=5");
  EXPECT_EQ(m[7], "logBytes() was passed 0 data");
}

TEST_F(Reports, TimestampsAreUnsignedAndPast2038) {
  {
    ScopedEnv utc("TZ", "UTC");
    platform::services().initTimeZone();
    std::vector<unsigned char> record(40, 0);
    record[12] = 0;  // flags: no value
    std::memcpy(&record[20], "\xff\xff\xff\xff", 4);
    logDataPoint(reinterpret_cast<const DataPoint*>(record.data()));
    std::memcpy(&record[20], "\x00\x00\x00\x80", 4);
    logDataPoint(reinterpret_cast<const DataPoint*>(record.data()));
  }
  platform::services().initTimeZone();  // the other tests keep the zone they started with
  std::vector<std::string> m = messages();
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0], "Received a valid datapoint");
  EXPECT_EQ(m[1], "\tTimestamp= Sun Feb  7 06:28:15 2106");
  EXPECT_EQ(m[3], "\tTimestamp= Tue Jan 19 03:14:08 2038");
}

TEST(ReportsOff, WriteNothingWhileTracingIsOff) {
  platform::services().deleteFile(state.traceLog.logPath());
  unsigned char byte = 1;
  logBytes(&byte, 1);
  logHandle(nullptr);
  logMetaData(nullptr);
  logDataPoint(nullptr);
  EXPECT_FALSE(platform::services().pathExists(state.traceLog.logPath()));
}

}  // namespace
