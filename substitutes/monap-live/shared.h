// One reading of each source serves every monitor that asks for it within
// a short window: an export, or a scrape of a resident exporter, asks for
// all its handles and then for all their values in bursts of a few
// milliseconds, and each burst reads /proc/stat, the mounts, the process
// list ... once, not once per monitor. The caller's API has no call that
// marks a scrape, so the window is what does: a value asked for again
// after it (the tool's next try one data rate later, the next scrape) is
// read anew.
//
// Every reading carries the moment it was taken, so that a rate divides its
// change by the time between its two readings, whichever monitor took them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "substitutes/monap-live/readings.h"

namespace live {

// Longer than the bursts of one scrape take on a loaded machine (20
// monitors under Wine: tens of milliseconds), shorter than the shortest
// interval at which a caller asks for a value again on purpose (the data
// rate, 1000 ms; scrapes come seconds apart).
constexpr int64_t kShareWindowMs = 250;

// The library's clock: a steady count of milliseconds.
int64_t clockMs();

// A reading taken at nowMs, or an earlier one taken at notBeforeMs or later
// (and not after nowMs) given again.
struct Fresh {
  int64_t nowMs;
  int64_t notBeforeMs;
};
// What an instantaneous value accepts: a reading of the last window.
inline Fresh within(int64_t nowMs) { return {nowMs, nowMs - kShareWindowMs}; }

template <class T>
struct Reading {
  T value;
  int64_t atMs = 0;
};

// A reference stays good until the next call for the same source.
const Reading<CpuReading>& sharedCpu(const Fresh& f);
const Reading<Memory>& sharedMemory(const Fresh& f);
const Reading<Commit>& sharedCommit(const Fresh& f);
const Reading<std::vector<PagingFile>>& sharedPagingFiles(const Fresh& f);
const Reading<SystemCounts>& sharedSystemCounts(const Fresh& f);
const Reading<std::vector<Disk>>& sharedDisks(const Fresh& f);
const Reading<std::vector<ProcessEntry>>& sharedProcessList(const Fresh& f);
// None: no such process (any more).
const Reading<std::optional<ProcessUsage>>& sharedProcess(uint32_t pid, const Fresh& f);
const Reading<ProcessorInfo>& sharedProcessorInfo(const Fresh& f);
const Reading<std::optional<double>>& sharedProcessorCount(const Fresh& f);
const Reading<std::optional<std::string>>& sharedOsCaption(const Fresh& f);
const Reading<OsVersion>& sharedOsVersion(const Fresh& f);
const Reading<std::optional<BootTime>>& sharedBootTime(const Fresh& f);
const Reading<std::optional<std::string>>& sharedComputerName(const Fresh& f);
const Reading<std::optional<std::string>>& sharedDomain(const Fresh& f);
const Reading<std::vector<NetInterface>>& sharedInterfaces(const Fresh& f);
const Reading<std::vector<Service>>& sharedServiceList(const Fresh& f);
// None: no such service (any more).
const Reading<std::optional<Service>>& sharedService(const std::string& id, const Fresh& f);

// Drops every reading held (Term).
void forgetReadings();
// Off: every call reads anew (the model tests change their made-up system
// between calls at one moment).
void shareReadings(bool on);
bool sharingReadings();
// Counts the calls of forgetReadings and shareReadings.
uint64_t readingsGeneration();

// A source of the system that two readings of readings.h are taken from
// (Linux: /proc/meminfo for the memory and the commit; Windows:
// GetPerformanceInfo for the commit and the process and thread counts),
// kept for the window as those readings are, so that a scrape reads it
// once. Only for sources of instantaneous values: what a rate samples must
// be read when its reading is stamped.
template <class T>
class SharedSource {
 public:
  template <class Read>
  const T& get(Read read) {
    const int64_t now = clockMs();
    if (!held_ || !sharingReadings() || generation_ != readingsGeneration() || atMs_ < now - kShareWindowMs ||
        atMs_ > now) {
      held_ = read();
      atMs_ = now;
      generation_ = readingsGeneration();
    }
    return *held_;
  }

 private:
  std::optional<T> held_;
  int64_t atMs_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace live
