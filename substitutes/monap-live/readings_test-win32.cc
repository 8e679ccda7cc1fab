// The live values against the system's own management tool (wmic), run by
// the test itself; under Wine this is Wine's own implementation of it.
#include "substitutes/monap-live/readings-win32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "substitutes/monap-live/liverecords.h"
#include "substitutes/monap-live/testclient.h"
#include "text/ascii.h"

namespace livetest {
uint32_t ownProcessId() { return GetCurrentProcessId(); }

// Wine answers the per-processor query with interrupt counts of zero.
bool interruptsCounted() {
  struct Times {
    LARGE_INTEGER idle, kernel, user, dpc, interrupt;
    ULONG count;
  } times[256];
  typedef LONG(WINAPI * Query)(ULONG, PVOID, ULONG, PULONG);
  Query query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  ULONG got = 0;
  if (query == nullptr || query(8, times, sizeof times, &got) != 0) return false;
  for (ULONG i = 0; i < got / sizeof times[0]; ++i)
    if (times[i].count != 0) return true;
  return false;
}

bool hasServices() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
  if (manager == nullptr) return false;
  DWORD needed = 0, count = 0, resume = 0;
  EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0, &needed, &count,
                        &resume, nullptr);
  CloseServiceHandle(manager);
  return needed > 0;
}
}  // namespace livetest

namespace {

using livetest::Members;

// The value of one property from "wmic <alias> get <property>": the second
// non-empty line. wmic writes UTF-16 when its output is not a console, so
// zero bytes are dropped before the lines are read.
// (Wine's wmic gives disk sizes that match no other reading of the disk, so
// disks are not compared here.)
std::string wmic(const char* alias, const char* property) {
  std::string command = std::string("wmic ") + alias + " get " + property + " 2>NUL";
  FILE* pipe = _popen(command.c_str(), "rb");
  if (pipe == nullptr) return std::string();
  std::string all;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) all.append(buffer, n);
  _pclose(pipe);
  std::string text;
  for (char c : all)
    if (c != 0 && c != '\r' && static_cast<unsigned char>(c) < 0xFE) text += c;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t a = line.find_first_not_of(' '), b = line.find_last_not_of(' ');
    if (a != std::string::npos) lines.push_back(line.substr(a, b - a + 1));
    start = end + 1;
  }
  return lines.size() >= 2 ? lines[1] : std::string();
}

class Readings : public livetest::LiveLibrary {};

TEST_F(Readings, AgreeWithWmic) {
  const std::string freeKb = wmic("os", "FreePhysicalMemory");
  ASSERT_FALSE(freeKb.empty());
  livetest::Fetched f = livetest::fetch({"DUNMORL", "ROOT\\CIMV2", "Win32_OperatingSystem=@", "FreePhysicalMemory"}, 0);
  ASSERT_EQ(0, f.dataRc);
  EXPECT_NEAR(std::atof(freeKb.c_str()), f.number, 256 * 1024);

  const std::string totalKb = wmic("os", "TotalVisibleMemorySize");
  f = livetest::fetch({"DUNMORL", "ROOT\\CIMV2", "Win32_OperatingSystem=@", "TotalVisibleMemorySize"}, 0);
  ASSERT_EQ(0, f.dataRc);
  EXPECT_NEAR(std::atof(totalKb.c_str()), f.number, 1024);

  f = livetest::fetch({"DUNMORL", "ROOT\\CIMV2", "Win32_Processor.DeviceID=\"CPU0\"", "Name"}, 0);
  ASSERT_EQ(0, f.dataRc);
  EXPECT_EQ(wmic("cpu", "Name"), f.text);

  f = livetest::fetch({"DUNMORL", "ROOT\\CIMV2", "Win32_Processor.DeviceID=\"CPU0\"", "NumberOfLogicalProcessors"}, 0);
  ASSERT_EQ(0, f.dataRc);
  EXPECT_EQ(std::atof(wmic("cpu", "NumberOfLogicalProcessors").c_str()), f.number);

  // The domain, or the workgroup ("Workgroup" here, "WORKGROUP" from wmic),
  // is not the computer's name.
  const std::string host = wmic("computersystem", "Name"), domain = wmic("computersystem", "Domain");
  ASSERT_FALSE(domain.empty());
  f = livetest::fetch({"DUNMORL", "ROOT\\CIMV2", "Win32_ComputerSystem.Name=\"" + host + "\"", "Domain"}, 0);
  ASSERT_EQ(0, f.dataRc);
  EXPECT_TRUE(ascii::equalsIgnoringCase(domain, f.text)) << domain << " " << f.text;
}

// A made-up row, every counter different, so that one read from another
// field shows.
TEST(InterfaceRow, CountersComeFromTheirOwnFields) {
  MIB_IF_ROW2 row = {};
  wcscpy(row.Alias, L"Ether\nnet");
  row.InterfaceLuid.Value = 77;
  row.InOctets = 1000;
  row.OutOctets = 20;
  row.InErrors = 3;
  row.OutErrors = 9;
  row.TransmitLinkSpeed = ~0ULL;
  row.ReceiveLinkSpeed = 5;
  live::NetInterface i = live::interfaceOf(row);
  EXPECT_EQ("Ether\xEF\xBF\xBDnet", i.name);
  EXPECT_EQ("77", i.id);
  EXPECT_EQ(1000u, i.bytesReceived);
  EXPECT_EQ(20u, i.bytesSent);
  EXPECT_EQ(3, i.receiveErrors);
  EXPECT_EQ(9, i.sendErrors);
  EXPECT_FALSE(i.bandwidthBits);
  row.TransmitLinkSpeed = 1000000000;
  EXPECT_EQ(1e9, live::interfaceOf(row).bandwidthBits);
}

// No paging file where the system reports none (Wine does not answer the
// query at all): no instance then, and the path to _Total unknown at once.
TEST_F(Readings, PagingFileUsageOnlyWithAPagingFile) {
  typedef LONG(WINAPI * Query)(ULONG, PVOID, ULONG, PULONG);
  Query query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  static unsigned char buffer[1 << 16];
  ULONG got = 0;
  const bool any = query != nullptr && query(18, buffer, sizeof buffer, &got) == 0 && got > 0;
  livetest::Fetched f = livetest::fetch({"BRESKOTA", "Paging File", "_Total", "% Usage"}, 0);
  EXPECT_EQ(any ? 1u : 0u, livetest::list({"BRESKOTA", "Paging File"}).entries.size());
  EXPECT_EQ(any ? live::kOk : live::kUnknownPath, any ? f.dataRc : f.handleRc);
  if (any) {
    EXPECT_GE(f.number, 0);
    EXPECT_LE(f.number, 100);
  }
}

TEST_F(Readings, OwnProcessIsListedWithItsCounters) {
  std::string instance;
  for (const std::string& name : livetest::names(livetest::list({"BRESKOTA", "Process"}))) {
    if (name.compare(0, 19, "zmx_monaplive_tests") != 0) continue;
    livetest::Fetched id = livetest::fetch({"BRESKOTA", "Process", name, "ID Process"}, 0);
    if (id.dataRc == 0 && id.number == livetest::ownProcessId()) instance = name;
  }
  ASSERT_FALSE(instance.empty());
  livetest::Fetched threads = livetest::fetch({"BRESKOTA", "Process", instance, "Thread Count"}, 0);
  ASSERT_EQ(0, threads.dataRc);
  EXPECT_GE(threads.number, 1);
  livetest::Fetched cpu = livetest::fetch({"BRESKOTA", "Process", instance, "% Processor Time"});
  ASSERT_EQ(0, cpu.dataRc);
  EXPECT_GE(cpu.number, 0);
}

}  // namespace
