#include "substitutes/monap-live/shared.h"

#include <chrono>
#include <map>

namespace live {
namespace {

// Readings of one process or one service are kept per id; beyond this many,
// the ones past their window are dropped, so that a resident caller that
// meets many short-lived processes keeps no more than a window's worth.
constexpr size_t kKeyedBeforePruning = 64;

bool sharing = true;
uint64_t generation = 1;

bool usable(int64_t atMs, const Fresh& f) { return sharing && atMs >= f.notBeforeMs && atMs <= f.nowMs; }

template <class T>
struct Slot {
  std::optional<Reading<T>> held;

  template <class Read>
  const Reading<T>& get(const Fresh& f, Read read) {
    if (!held || !usable(held->atMs, f)) held = Reading<T>{read(), f.nowMs};
    return *held;
  }
};

template <class Key, class T>
struct Keyed {
  std::map<Key, Reading<T>> held;

  template <class Read>
  const Reading<T>& get(const Key& key, const Fresh& f, Read read) {
    auto found = held.find(key);
    if (found != held.end() && usable(found->second.atMs, f)) return found->second;
    if (held.size() >= kKeyedBeforePruning) {
      for (auto at = held.begin(); at != held.end();)
        at = at->second.atMs < f.nowMs - kShareWindowMs ? held.erase(at) : std::next(at);
    }
    Reading<T>& slot = held[key];
    slot = Reading<T>{read(), f.nowMs};
    return slot;
  }
};

struct Cache {
  Slot<CpuReading> cpu;
  Slot<Memory> memory;
  Slot<Commit> commit;
  Slot<std::vector<PagingFile>> pagingFiles;
  Slot<SystemCounts> systemCounts;
  Slot<std::vector<Disk>> disks;
  Slot<std::vector<ProcessEntry>> processList;
  Keyed<uint32_t, std::optional<ProcessUsage>> processes;
  Slot<ProcessorInfo> processorInfo;
  Slot<std::optional<double>> processorCount;
  Slot<std::optional<std::string>> osCaption;
  Slot<OsVersion> osVersion;
  Slot<std::optional<BootTime>> bootTime;
  Slot<std::optional<std::string>> computerName;
  Slot<std::optional<std::string>> domain;
  Slot<std::vector<NetInterface>> interfaces;
  Slot<std::vector<Service>> serviceList;
  Keyed<std::string, std::optional<Service>> services;
};

Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

int64_t clockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const Reading<CpuReading>& sharedCpu(const Fresh& f) { return cache().cpu.get(f, readCpu); }
const Reading<Memory>& sharedMemory(const Fresh& f) { return cache().memory.get(f, readMemory); }
const Reading<Commit>& sharedCommit(const Fresh& f) { return cache().commit.get(f, readCommit); }
const Reading<std::vector<PagingFile>>& sharedPagingFiles(const Fresh& f) {
  return cache().pagingFiles.get(f, readPagingFiles);
}
const Reading<SystemCounts>& sharedSystemCounts(const Fresh& f) {
  return cache().systemCounts.get(f, readSystemCounts);
}
const Reading<std::vector<Disk>>& sharedDisks(const Fresh& f) { return cache().disks.get(f, readDisks); }
const Reading<std::vector<ProcessEntry>>& sharedProcessList(const Fresh& f) {
  return cache().processList.get(f, listProcesses);
}

const Reading<std::optional<ProcessUsage>>& sharedProcess(uint32_t pid, const Fresh& f) {
  return cache().processes.get(pid, f, [pid]() -> std::optional<ProcessUsage> {
    ProcessUsage u;
    if (!readProcess(pid, u)) return std::nullopt;
    return u;
  });
}

const Reading<ProcessorInfo>& sharedProcessorInfo(const Fresh& f) {
  return cache().processorInfo.get(f, readProcessorInfo);
}
const Reading<std::optional<double>>& sharedProcessorCount(const Fresh& f) {
  return cache().processorCount.get(f, readProcessorCount);
}
const Reading<std::optional<std::string>>& sharedOsCaption(const Fresh& f) {
  return cache().osCaption.get(f, readOsCaption);
}
const Reading<OsVersion>& sharedOsVersion(const Fresh& f) { return cache().osVersion.get(f, readOsVersion); }
const Reading<std::optional<BootTime>>& sharedBootTime(const Fresh& f) { return cache().bootTime.get(f, readBootTime); }
const Reading<std::optional<std::string>>& sharedComputerName(const Fresh& f) {
  return cache().computerName.get(f, readComputerName);
}
const Reading<std::optional<std::string>>& sharedDomain(const Fresh& f) { return cache().domain.get(f, readDomain); }
const Reading<std::vector<NetInterface>>& sharedInterfaces(const Fresh& f) {
  return cache().interfaces.get(f, readInterfaces);
}
const Reading<std::vector<Service>>& sharedServiceList(const Fresh& f) {
  return cache().serviceList.get(f, listServices);
}

const Reading<std::optional<Service>>& sharedService(const std::string& id, const Fresh& f) {
  return cache().services.get(id, f, [&id]() -> std::optional<Service> {
    Service s;
    if (!readService(id, s)) return std::nullopt;
    return s;
  });
}

void forgetReadings() {
  cache() = Cache();
  ++generation;
}

void shareReadings(bool on) {
  sharing = on;
  forgetReadings();
}

bool sharingReadings() { return sharing; }
uint64_t readingsGeneration() { return generation; }

}  // namespace live
