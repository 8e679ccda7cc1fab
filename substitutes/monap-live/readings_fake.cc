#include "substitutes/monap-live/readings_fake.h"

#include "text/ascii.h"

namespace livetest {

FakeSystem& fakeSystem() {
  static FakeSystem system;
  return system;
}

void reset() { fakeSystem() = FakeSystem(); }

}  // namespace livetest

namespace live {

using livetest::fakeSystem;

CpuReading readCpu() { return {}; }
Memory readMemory() { return {}; }
Commit readCommit() { return {}; }
std::vector<PagingFile> readPagingFiles() { return {}; }
SystemCounts readSystemCounts() { return {}; }
std::vector<Disk> readDisks() {
  ++fakeSystem().diskReadings;
  return fakeSystem().disks;
}
std::vector<ProcessEntry> listProcesses() { return fakeSystem().processes; }

bool readProcess(uint32_t pid, ProcessUsage& out) {
  auto found = fakeSystem().usage.find(pid);
  if (found == fakeSystem().usage.end()) return false;
  out = found->second;
  return true;
}

ProcessorInfo readProcessorInfo() { return {}; }
std::optional<double> readProcessorCount() { return std::nullopt; }
std::optional<std::string> readOsCaption() { return std::nullopt; }
OsVersion readOsVersion() { return {}; }
std::optional<BootTime> readBootTime() { return std::nullopt; }
std::optional<std::string> readComputerName() { return fakeSystem().computerName; }
std::optional<std::string> readDomain() { return fakeSystem().domain; }
std::vector<NetInterface> readInterfaces() {
  ++fakeSystem().interfaceReadings;
  return fakeSystem().interfaces;
}

std::vector<Service> listServices() {
  ++fakeSystem().serviceListings;
  return fakeSystem().services;
}

bool readService(const std::string& id, Service& out) {
  for (const Service& s : fakeSystem().services) {
    if (ascii::equalsIgnoringCase(s.id, id)) {
      out = s;
      return true;
    }
  }
  return false;
}

}  // namespace live
