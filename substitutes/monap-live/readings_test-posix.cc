// The live values against an independent reading of /proc and statvfs by
// the test itself, taken right before or around the library's.
#include <dirent.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "substitutes/monap-live/liverecords.h"
#include "substitutes/monap-live/testclient.h"
#include "tests/support/test.h"

namespace livetest {
uint32_t ownProcessId() { return static_cast<uint32_t>(getpid()); }
bool interruptsCounted() { return access("/proc/interrupts", R_OK) == 0; }
bool hasServices() { return false; }
}  // namespace livetest

namespace {

using livetest::Members;

using zmxtest::readBytes;

double meminfoKb(const char* key) {
  std::istringstream in(readBytes("/proc/meminfo"));
  std::string k;
  double v;
  std::string unit;
  while (in >> k >> v) {
    if (k == std::string(key) + ":") return v;
    std::getline(in, unit);
  }
  return -1;
}

double processCount() {
  double n = 0;
  DIR* d = opendir("/proc");
  while (struct dirent* e = readdir(d)) n += std::strspn(e->d_name, "0123456789") == std::strlen(e->d_name);
  closedir(d);
  return n;
}

double numeric(const Members& path) {
  livetest::Fetched f = livetest::fetch(path);
  EXPECT_EQ(0, f.dataRc) << path.back();
  EXPECT_EQ(datapoint::kNumericFlag, f.flags) << path.back();
  return f.number;
}

class Readings : public livetest::LiveLibrary {};

TEST_F(Readings, AgreeWithProc) {
  const double kMb = 1024.0 * 1024.0;
  const struct {
    Members path;
    double (*independent)();
    double tolerance;
  } cases[] = {
      {{"BRESKOTA", "Memory", "Available Bytes"}, [] { return meminfoKb("MemAvailable") * 1024; }, 256 * kMb},
      {{"BRESKOTA", "Memory", "Committed Bytes"}, [] { return meminfoKb("Committed_AS") * 1024; }, 256 * kMb},
      {{"DUNMORL", "ROOT\\CIMV2", "Win32_OperatingSystem=@", "FreePhysicalMemory"},
       [] { return meminfoKb("MemAvailable"); },
       256 * 1024},
      {{"DUNMORL", "ROOT\\CIMV2", "Win32_OperatingSystem=@", "TotalVisibleMemorySize"},
       [] { return meminfoKb("MemTotal"); },
       0},
      {{"DUNMORL", "ROOT\\CIMV2", "Win32_OperatingSystem=@", "TotalVirtualMemorySize"},
       [] { return meminfoKb("MemTotal") + meminfoKb("SwapTotal"); },
       0},
      {{"BRESKOTA", "Memory", "Commit Limit"}, [] { return meminfoKb("CommitLimit") * 1024; }, 0},
      {{"BRESKOTA", "Memory", "% Committed Bytes In Use"},
       [] { return 100 * meminfoKb("Committed_AS") / meminfoKb("CommitLimit"); },
       2},
      {{"BRESKOTA", "System", "Processes"}, processCount, 25},
      {{"BRESKOTA", "System", "System Up Time"}, [] { return std::atof(readBytes("/proc/uptime").c_str()); }, 5},
      {{"TALVIK", "2872344983"}, [] { return static_cast<double>(sysconf(_SC_NPROCESSORS_ONLN)); }, 0},
      {{"BRESKOTA", "LogicalDisk", "/", "Free Megabytes"},
       [] {
         struct statvfs fs;
         statvfs("/", &fs);
         return static_cast<double>(fs.f_bavail) * fs.f_frsize / (1024.0 * 1024.0);
       },
       512},
      // Of the whole file system, what a user can write (root's reserve is
      // not free to anyone else).
      {{"BRESKOTA", "LogicalDisk", "/", "% Free Space"},
       [] {
         struct statvfs fs;
         statvfs("/", &fs);
         return 100.0 * static_cast<double>(fs.f_bavail) / static_cast<double>(fs.f_blocks);
       },
       0.5},
  };
  for (const auto& c : cases) {
    const double expected = c.independent();
    EXPECT_NEAR(expected, numeric(c.path), c.tolerance) << c.path.back();
  }
}

// Interfaces as /proc/net/dev lists them, their error counts, and a link
// speed exactly where /sys knows one.
TEST_F(Readings, InterfacesAsTheKernelCountsThem) {
  std::istringstream dev(readBytes("/proc/net/dev"));
  std::string line;
  std::getline(dev, line);
  std::getline(dev, line);
  std::vector<std::string> expected;
  while (std::getline(dev, line)) {
    const std::string name = line.substr(line.find_first_not_of(' '), line.find(':') - line.find_first_not_of(' '));
    expected.push_back(name);
    std::istringstream fields(line.substr(line.find(':') + 1));
    double v[11] = {};
    for (double& f : v) fields >> f;
    auto at = [&](const char* counter) { return Members{"BRESKOTA", "Network Interface", name, counter}; };
    EXPECT_NEAR(v[2], numeric(at("Packets Received Errors")), 5) << name;
    EXPECT_NEAR(v[10], numeric(at("Packets Outbound Errors")), 5) << name;
    std::ifstream speedFile("/sys/class/net/" + name + "/speed");
    long mbits = -1;
    const bool known = static_cast<bool>(speedFile >> mbits) && mbits >= 0;
    livetest::Fetched f = livetest::fetch(at("Current Bandwidth"), 0);
    // An unknown speed is refused at the handle, not waited for.
    EXPECT_EQ(known ? live::kOk : live::kNoValue, known ? f.dataRc : f.handleRc) << name;
    if (known) {
      EXPECT_EQ(mbits * 1e6, f.number) << name;
    }
  }
  EXPECT_EQ(expected, livetest::names(livetest::list({"BRESKOTA", "Network Interface"})));
}

// % Usage of all swap areas together; none (no swap): no value.
TEST_F(Readings, PagingFileUsageFromProcSwaps) {
  std::istringstream swaps(readBytes("/proc/swaps"));
  std::string line;
  std::getline(swaps, line);
  double size = 0, used = 0;
  while (std::getline(swaps, line)) {
    std::istringstream in(line);
    std::string name, kind;
    double s = 0, u = 0;
    if (in >> name >> kind >> s >> u) size += s, used += u;
  }
  livetest::Fetched f = livetest::fetch({"BRESKOTA", "Paging File", "_Total", "% Usage"}, 0);
  const std::vector<std::string> instances = livetest::names(livetest::list({"BRESKOTA", "Paging File"}));
  if (size == 0) {
    // No swap: no instance, and the path to it unknown at once.
    EXPECT_TRUE(instances.empty());
    EXPECT_EQ(live::kUnknownPath, f.handleRc);
    EXPECT_EQ(0, f.requests);
  } else {
    EXPECT_EQ(std::vector<std::string>{"_Total"}, instances);
    ASSERT_EQ(0, f.dataRc);
    EXPECT_NEAR(100 * used / size, f.number, 1);
  }
}

TEST_F(Readings, OperatingSystemAndComputerFromUname) {
  struct utsname u;
  ASSERT_EQ(0, uname(&u));
  auto os = [](const char* property) {
    return livetest::fetch({"DUNMORL", "ROOT\\CIMV2", "Win32_OperatingSystem=@", property}, 0).text;
  };
  EXPECT_EQ(u.release, os("Version"));
  const std::string version = u.version;
  EXPECT_EQ(version.substr(1, version.find(' ') - 1), os("BuildNumber"));
  const std::string host = std::string(u.nodename).substr(0, std::string(u.nodename).find('.'));
  EXPECT_EQ(host, os("CSName"));
  const std::string system = "Win32_ComputerSystem.Name=\"" + host + "\"";
  EXPECT_EQ(host, livetest::fetch({"DUNMORL", "ROOT\\CIMV2", system, "Name"}, 0).text);
  EXPECT_EQ(meminfoKb("MemTotal") * 1024, numeric({"DUNMORL", "ROOT\\CIMV2", system, "TotalPhysicalMemory"}));
  // No service control manager: the class is there, with no instance.
  livetest::Listing services = livetest::list({"DUNMORL", "ROOT\\CIMV2", "Win32_Service"});
  EXPECT_EQ(0, services.rc);
  EXPECT_TRUE(services.entries.empty());
}

TEST_F(Readings, ProcessorsAndTheirShares) {
  // One instance per processor line of /proc/stat, then _Total.
  std::istringstream stat(readBytes("/proc/stat"));
  std::vector<std::string> expected;
  for (std::string line; std::getline(stat, line);)
    if (line.compare(0, 3, "cpu") == 0 && std::isdigit(static_cast<unsigned char>(line[3])))
      expected.push_back(line.substr(3, line.find(' ') - 3));
  expected.push_back("_Total");
  EXPECT_EQ(expected, livetest::names(livetest::list({"BRESKOTA", "Processor"})));

  // User and privileged time are parts of the busy time.
  const Members total = {"BRESKOTA", "Processor", "_Total"};
  for (const char* counter : {"% Processor Time", "% User Time", "% Privileged Time"}) {
    Members path = total;
    path.push_back(counter);
    const double v = numeric(path);
    EXPECT_GE(v, 0) << counter;
    EXPECT_LE(v, 100) << counter;
  }
  std::istringstream info(readBytes("/proc/cpuinfo"));
  std::string name;
  for (std::string line; std::getline(info, line);)
    if (line.compare(0, 10, "model name") == 0) {
      name = line.substr(line.find(':') + 2);
      break;
    }
  livetest::Fetched f = livetest::fetch({"DUNMORL", "ROOT\\CIMV2", "Win32_Processor.DeviceID=\"CPU0\"", "Name"}, 0);
  ASSERT_EQ(0, f.dataRc);
  EXPECT_EQ(datapoint::kStringFlag, f.flags);
  EXPECT_EQ(name, f.text);
}

// The test's own process is listed under the name the kernel gives it and
// its counters are its own.
TEST_F(Readings, OwnProcessIsListedWithItsCounters) {
  std::string stat = readBytes("/proc/self/stat");
  const std::string comm = stat.substr(stat.find('(') + 1, stat.rfind(')') - stat.find('(') - 1);
  std::string instance;
  for (const std::string& name : livetest::names(livetest::list({"BRESKOTA", "Process"}))) {
    if (name.compare(0, comm.size(), comm) != 0) continue;
    livetest::Fetched id = livetest::fetch({"BRESKOTA", "Process", name, "ID Process"}, 0);
    if (id.dataRc == 0 && id.number == livetest::ownProcessId()) instance = name;
  }
  ASSERT_FALSE(instance.empty()) << comm;
  const double rssKb = [] {
    std::istringstream in(readBytes("/proc/self/status"));
    for (std::string line; std::getline(in, line);)
      if (line.compare(0, 6, "VmRSS:") == 0) return std::atof(line.c_str() + 6);
    return -1.0;
  }();
  EXPECT_NEAR(rssKb * 1024, numeric({"BRESKOTA", "Process", instance, "Working Set"}), 16 * 1024 * 1024);
  EXPECT_GE(numeric({"BRESKOTA", "Process", instance, "Thread Count"}), 1);
  const double cpu = numeric({"BRESKOTA", "Process", instance, "% Processor Time"});
  EXPECT_GE(cpu, 0);
  EXPECT_LE(cpu, 100.0 * sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace
