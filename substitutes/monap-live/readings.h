// What the live monitors read from the running system. Declared once here,
// written once per operating system (readings-win32.cc, readings-posix.cc).
// A value the system cannot give stays empty (std::nullopt): the monitor
// then answers with an invalid record, never with a number of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace live {

// Processor time counters. They only grow, in a unit of the system's own
// (clock ticks on Linux, 100 ns on Windows); the monitors use the ratios of
// their changes over an interval. total = idle + user + privileged (+ time
// the system counts elsewhere, such as stolen time).
struct CpuTimes {
  uint64_t total = 0;
  uint64_t idle = 0;
  uint64_t user = 0;
  uint64_t privileged = 0;
  std::optional<uint64_t> interrupts;  // interrupts served since boot
};

struct Processor {
  int id = 0;
  CpuTimes times;
};

// All processors together.
bool readSystemTimes(CpuTimes& out);
// One entry per online processor, ids ascending.
bool readProcessors(std::vector<Processor>& out);

struct Memory {
  std::optional<double> totalBytes;      // physical memory visible to the system
  std::optional<double> availableBytes;  // physical memory available without swapping
};
Memory readMemory();
// Virtual memory committed. Apart from readMemory because Windows has it
// only from GetPerformanceInfo, which walks every process (about 1 ms under
// Wine, against microseconds for the physical memory).
std::optional<double> readCommittedBytes();

struct SystemCounts {
  std::optional<double> processes;
  std::optional<double> threads;
  std::optional<double> upSeconds;
};
SystemCounts readSystemCounts();

// One file system (Windows: a drive "C:"; Linux: a mount point "/").
struct Disk {
  std::string name;  // UTF-8
  std::optional<double> freeBytes;
  std::optional<double> totalBytes;
};
std::vector<Disk> readDisks();

struct ProcessEntry {
  uint32_t pid = 0;
  std::string name;  // UTF-8, as the performance counters name it (no ".exe")
};
std::vector<ProcessEntry> listProcesses();

struct ProcessUsage {
  std::optional<double> cpuSeconds;  // user + kernel time since start
  std::optional<double> workingSetBytes;
  std::optional<double> threads;
};
// False when there is no such process (any more).
bool readProcess(uint32_t pid, ProcessUsage& out);

struct ProcessorInfo {
  std::optional<std::string> name;  // the processor's brand text, UTF-8
  std::optional<double> cores;
  std::optional<double> logicalProcessors;
};
ProcessorInfo readProcessorInfo();

// The operating system's product caption, UTF-8.
std::optional<std::string> readOsCaption();

}  // namespace live
