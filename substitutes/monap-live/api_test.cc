// The library through its exported entry points, as the tool calls them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <set>
#include <thread>

#include "substitutes/monap-live/liverecords.h"
#include "substitutes/monap-live/testclient.h"
#include "text/compunicode.h"

namespace {

using livetest::Members;

class Api : public livetest::LiveLibrary {};

TEST_F(Api, RootListsTheThreeExtensionsInTheRecordLayout) {
  livetest::Listing root = livetest::list({});
  ASSERT_TRUE(root.present);
  EXPECT_EQ(0, root.rc);
  EXPECT_TRUE(root.problems.empty()) << root.problems.front();
  ASSERT_EQ(3u, root.entries.size());
  const char* expected[][2] = {
      {"TALVIK", "CPU Monitors"}, {"BRESKOTA", "NT Performance Monitors"}, {"DUNMORL", "CIM Monitors"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(expected[i][0], root.entries[i].symbolic);
    EXPECT_EQ(expected[i][1], root.entries[i].gui);
    EXPECT_EQ("en", root.entries[i].locale);
    EXPECT_FALSE(root.entries[i].leaf);
  }

  // The raw bytes of the first entry: locale "en" in CompUnicode, zero-padded
  // to six bytes; the GUI name right behind the 21 fixed bytes.
  const std::string block = livetest::pathBlock({});
  NodeList* nl = ZMXMonAPIGetNodeList(livetest::asPath(block));
  ASSERT_NE(nullptr, nl);
  const unsigned char* e = nodelist::firstEntry(nl);
  const unsigned char locale[6] = {compunicode::permute('e'), compunicode::permute('n'), 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(locale, e + nodeentry::kGuiLocale, 6));
  EXPECT_EQ(21u, rec::u32(e, nodeentry::kGuiNameOffset));
  EXPECT_EQ(0u, rec::u8(e, nodeentry::kDataType));
  EXPECT_EQ(0, ZMXMonAPIFreeNodeList(nl));
}

TEST_F(Api, UsageExamplesGiveValues) {
  const struct {
    Members path;
    double low, high;
  } cases[] = {
      {{"TALVIK", "2872344980"}, 0, 100},
      {{"BRESKOTA", "Processor", "0", "Interrupts/sec"}, 0, 1e9},
      {{"DUNMORL", "ROOT\\CIMV2", "CIM_ManagedSystemElement", "CIM_LogicalElement", "CIM_LogicalDevice",
        "CIM_Processor", "Win32_Processor", "Win32_Processor.DeviceID=\"CPU0\"", "LoadPercentage"},
       0,
       100},
      {{"DUNMORL", "ROOT\\CIMV2", "Win32_Processor.DeviceID=\"CPU0\"", "LoadPercentage"}, 0, 100},
  };
  for (const auto& c : cases) {
    livetest::Fetched f = livetest::fetch(c.path);
    SCOPED_TRACE(c.path.back());
    // Where the system counts no interrupts, the rate can never have a
    // value: its handle is refused at once instead of waited on.
    if (c.path.back() == "Interrupts/sec" && !livetest::interruptsCounted()) {
      EXPECT_EQ(live::kNoValue, f.handleRc);
      EXPECT_EQ(0, f.requests);
      continue;
    }
    ASSERT_EQ(0, f.handleRc);
    ASSERT_EQ(0, f.metaRc);
    EXPECT_EQ(1000, f.dataRate);
    ASSERT_EQ(0, f.dataRc) << "no value after " << f.requests << " requests";
    // A rate needs its interval: the first answer is invalid, the one after
    // one data rate is the value.
    EXPECT_EQ(2, f.requests);
    EXPECT_EQ(datapoint::kNumericFlag, f.flags);
    EXPECT_GE(f.number, c.low);
    EXPECT_LE(f.number, c.high);
  }
  for (const Members& branch : {Members{}, Members{"TALVIK"}, Members{"BRESKOTA", "Process"}}) {
    livetest::Listing l = livetest::list(branch);
    EXPECT_EQ(0, l.rc);
    EXPECT_FALSE(l.entries.empty());
  }
}

TEST_F(Api, InstantValuesComeAtOnceWithTheirTypeAndTime) {
  const struct {
    Members path;
    uint32_t flag;
  } cases[] = {
      {{"BRESKOTA", "Memory", "Available Bytes"}, datapoint::kNumericFlag},
      {{"BRESKOTA", "System", "Processes"}, datapoint::kNumericFlag},
      {{"DUNMORL", "ROOT\\CIMV2", "Win32_Processor.DeviceID=\"CPU0\"", "DeviceID"}, datapoint::kStringFlag},
      {{"TALVIK", "2872344983"}, datapoint::kNumericFlag},
  };
  for (const auto& c : cases) {
    const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
    livetest::Fetched f = livetest::fetch(c.path, 0);
    SCOPED_TRACE(c.path.back());
    ASSERT_EQ(0, f.dataRc);
    EXPECT_EQ(c.flag, f.flags);
    EXPECT_GE(f.timestamp, before);
    EXPECT_LE(f.timestamp, before + 2);
    if (c.flag == datapoint::kNumericFlag) {
      EXPECT_GT(f.number, 0);
    }
  }
  EXPECT_EQ("CPU0",
            livetest::fetch({"DUNMORL", "ROOT\\CIMV2", "Win32_Processor.DeviceID=\"CPU0\"", "DeviceID"}, 0).text);
}

TEST_F(Api, RateRepeatsItsValueUntilTheNextIntervalIsComplete) {
  const std::string block = livetest::pathBlock({"BRESKOTA", "Processor", "_Total", "% Processor Time"});
  HandleInfo* h = ZMXMonAPIGetHandle(livetest::asPath(block));
  ASSERT_EQ(0, handleinfo::rc(h));
  auto get = [&] {
    livetest::Fetched f;
    DataPoint* d = ZMXMonAPIGetData(handleinfo::handle(h));
    livetest::readDataPoint(d, f);
    ZMXMonAPIFreeData(d);
    return f;
  };
  EXPECT_NE(0, get().dataRc);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  livetest::Fetched first = get();
  ASSERT_EQ(0, first.dataRc);
  livetest::Fetched again = get();
  ASSERT_EQ(0, again.dataRc);
  EXPECT_EQ(first.number, again.number);
  ZMXMonAPIReleaseHandle(h);
}

TEST_F(Api, MatchingIgnoresAsciiCase) {
  for (const Members& path :
       {Members{"talvik", "2872344980"}, Members{"breskota", "PROCESSOR", "_total", "% processor time"},
        Members{"dunmorl", "root\\cimv2", "win32_processor.deviceid=\"cpu0\"", "loadpercentage"},
        Members{"DUNMORL", "ROOT\\CIMV2", "cim_processor", "WIN32_PROCESSOR.DEVICEID=\"CPU0\"", "Name"},
        Members{"DUNMORL", "ROOT\\CIMV2", "Win32_OperatingSystem=@", "TOTALVISIBLEMEMORYSIZE"}}) {
    EXPECT_EQ(0, livetest::fetch(path, 0).handleRc) << path.back();
  }
}

TEST_F(Api, UnknownPathsAndWrongNodeKindsGiveInvalidRecords) {
  const Members noLeaf[] = {{},
                            {"NOPE"},
                            {"TALVIK"},
                            {"TALVIK", "1"},
                            {"BRESKOTA", "Processor", "_Total"},
                            {"BRESKOTA", "Processor", "999", "% Processor Time"},
                            {"DUNMORL", "ROOT\\CIMV2", "Win32_Processor.DeviceID=\"CPU9\"", "LoadPercentage"},
                            {"TALVIK", "2872344980", "more"}};
  for (const Members& path : noLeaf) {
    livetest::Fetched f = livetest::fetch(path, 0);
    EXPECT_NE(0, f.handleRc) << (path.empty() ? "<root>" : path.back());
  }
  const Members noBranch[] = {
      {"NOPE"}, {"TALVIK", "2872344980"}, {"BRESKOTA", "Memory", "Nope"}, {"DUNMORL", "ROOT\\OTHER"}};
  for (const Members& path : noBranch) {
    livetest::Listing l = livetest::list(path);
    ASSERT_TRUE(l.present);
    EXPECT_NE(0, l.rc) << path.back();
    EXPECT_TRUE(l.entries.empty());
  }
  NodeList* nl = ZMXMonAPIGetNodeList(nullptr);
  ASSERT_NE(nullptr, nl);
  EXPECT_NE(0, nodelist::rc(nl));
  ZMXMonAPIFreeNodeList(nl);
  HandleInfo* h = ZMXMonAPIGetHandle(nullptr);
  ASSERT_NE(nullptr, h);
  EXPECT_NE(0, handleinfo::rc(h));
  ZMXMonAPIReleaseHandle(h);
  // A handle value never handed out.
  MetaData* m = ZMXMonAPIGetMetaData(0xDEAD);
  EXPECT_NE(0, metadata::rc(m));
  ZMXMonAPIFreeMetaData(m);
  DataPoint* d = ZMXMonAPIGetData(0xDEAD);
  EXPECT_NE(0, datapoint::rc(d));
  ZMXMonAPIFreeData(d);
}

TEST_F(Api, EachRecordGoesBackOnceAndTermTakesTheRest) {
  EXPECT_EQ(0, ZMXMonAPIFreeData(nullptr));
  const std::string block = livetest::pathBlock({"BRESKOTA", "Memory", "Available Bytes"});
  HandleInfo* h = ZMXMonAPIGetHandle(livetest::asPath(block));
  DataPoint* d = ZMXMonAPIGetData(handleinfo::handle(h));
  EXPECT_EQ(0, ZMXMonAPIFreeData(d));
  EXPECT_EQ(1, ZMXMonAPIFreeData(d));
  // Handed to the release of another kind of record: refused, still held.
  EXPECT_EQ(1, ZMXMonAPIFreeNodeList(reinterpret_cast<NodeList*>(h)));
  EXPECT_EQ(1, ZMXMonAPIFreeMetaData(reinterpret_cast<MetaData*>(h)));
  const uint32_t value = handleinfo::handle(h);
  EXPECT_EQ(0, ZMXMonAPIReleaseHandle(h));
  // The monitor went with its handle.
  DataPoint* late = ZMXMonAPIGetData(value);
  EXPECT_NE(0, datapoint::rc(late));

  // Held at Term: freed there (the leak checker of the sanitizer build sees
  // it), and refused when handed back afterwards.
  HandleInfo* held = ZMXMonAPIGetHandle(livetest::asPath(block));
  NodeList* list = ZMXMonAPIGetNodeList(livetest::asPath(livetest::pathBlock({})));
  EXPECT_EQ(0, ZMXMonAPITerm());
  EXPECT_EQ(0, ZMXMonAPIInit());
  EXPECT_EQ(1, ZMXMonAPIReleaseHandle(held));
  EXPECT_EQ(1, ZMXMonAPIFreeNodeList(list));
}

// Every node a listing shows can be listed (a branch) or fetched with the
// data type the listing states (a leaf). Handles for all leaves are taken
// first, so that one data rate of waiting serves every rate.
TEST_F(Api, EveryListedNodeCanBeListedOrFetched) {
  struct Leaf {
    Members path;
    uint8_t dataType;
    HandleInfo* handle;
  };
  std::vector<Leaf> leaves;
  std::vector<Members> todo = {{}};
  std::set<Members> seen;
  std::set<std::string> reached;  // every symbolic name listed
  // A process may end during the walk; kernel threads also change their names while they run (a kworker's
  // name carries its current work item) and may take an old one back, so
  // any process instance may fail here; the own process, which cannot go
  // away, is checked in full by its own test. Interfaces and mounts come
  // and go too (other tests make veth pairs of their own while this runs).
  auto gone = [](const Members& path) {
    return path.size() >= 3 && (path[1] == "Process" || path[1] == "Network Interface" || path[1] == "LogicalDisk");
  };
  while (!todo.empty()) {
    Members at = todo.back();
    todo.pop_back();
    livetest::Listing l = livetest::list(at);
    if (l.rc != 0 && gone(at)) continue;
    ASSERT_EQ(0, l.rc) << (at.empty() ? "<root>" : at.back());
    EXPECT_TRUE(l.problems.empty());
    for (const livetest::Entry& e : l.entries) {
      Members path = at;
      path.push_back(e.symbolic);
      reached.insert(e.symbolic);
      EXPECT_EQ("en", e.locale);
      EXPECT_FALSE(e.gui.empty()) << e.symbolic;
      if (!e.leaf) {
        EXPECT_TRUE(seen.insert(path).second) << "listed twice: " << e.symbolic;
        todo.push_back(path);
        continue;
      }
      EXPECT_TRUE(e.dataType == nodeentry::kDouble || e.dataType == nodeentry::kString) << e.symbolic;
      const std::string block = livetest::pathBlock(path);
      HandleInfo* h = ZMXMonAPIGetHandle(livetest::asPath(block));
      const int32_t rc = handleinfo::rc(h);
      // What a machine may lack, refused at the handle: a known link speed,
      // a DNS domain, counted interrupts (the reading tests say when each
      // must be there).
      const bool lacking = e.symbolic == "Current Bandwidth" || e.symbolic == "Domain" ||
                           (e.symbolic == "Interrupts/sec" && !livetest::interruptsCounted());
      if (rc != 0) ZMXMonAPIReleaseHandle(h);
      if (rc != 0 && gone(path)) continue;
      if (rc == live::kNoValue && lacking) continue;
      ASSERT_EQ(0, rc) << e.symbolic;
      leaves.push_back({path, e.dataType, h});
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  for (const Leaf& leaf : leaves) {
    livetest::Fetched f;
    DataPoint* d = ZMXMonAPIGetData(handleinfo::handle(leaf.handle));
    livetest::readDataPoint(d, f);
    ZMXMonAPIFreeData(d);
    ZMXMonAPIReleaseHandle(leaf.handle);
    std::string where;
    for (const std::string& m : leaf.path) where += "/" + m;
    if (f.dataRc != 0 && gone(leaf.path)) continue;
    ASSERT_EQ(0, f.dataRc) << where;
    EXPECT_EQ(leaf.dataType == nodeentry::kDouble ? datapoint::kNumericFlag : datapoint::kStringFlag, f.flags) << where;
  }
  EXPECT_GT(leaves.size(), 40u);
  for (const char* name : {"Network Interface",
                           "Bytes Received/sec",
                           "Bytes Sent/sec",
                           "Bytes Total/sec",
                           "Packets Received Errors",
                           "Packets Outbound Errors",
                           "Current Bandwidth",
                           "Commit Limit",
                           "% Committed Bytes In Use",
                           "Paging File",
                           "CIM_Service",
                           "Win32_BaseService",
                           "Win32_Service",
                           "CIM_System",
                           "CIM_ComputerSystem",
                           "CIM_UnitaryComputerSystem",
                           "Win32_ComputerSystem",
                           "Domain",
                           "TotalPhysicalMemory",
                           "CSName",
                           "Version",
                           "BuildNumber",
                           "LastBootUpTime",
                           "TotalVirtualMemorySize",
                           "FreeVirtualMemory"})
    EXPECT_TRUE(reached.count(name)) << name;
  // A paging file's instance where the system has one (the reading tests
  // say when).
  if (!livetest::list({"BRESKOTA", "Paging File"}).entries.empty()) {
    EXPECT_TRUE(reached.count("_Total"));
    EXPECT_TRUE(reached.count("% Usage"));
  }
  // Services where the system has any (Linux has none).
  const bool services = std::any_of(reached.begin(), reached.end(),
                                    [](const std::string& s) { return s.compare(0, 19, "Win32_Service.Name=") == 0; });
  EXPECT_EQ(services, livetest::hasServices());
  if (services) {
    for (const char* name : {"DisplayName", "State", "StartMode", "ProcessId"})
      EXPECT_TRUE(reached.count(name)) << name;
  }
}

}  // namespace
