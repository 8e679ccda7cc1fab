// What the live monitors read from the running system. Declared once here,
// written once per operating system (readings-win32.cc, readings-posix.cc).
// A value the system cannot give stays empty (std::nullopt): the monitor
// then answers with an invalid record, never with a number of its own.
// Names are UTF-8 passed through cleanName (livetext.h); where that may
// make two names alike, `id` is the system's own, unchanged, and is what a
// later reading is matched by.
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

// All processors together and each one, from one pass over the system's
// counters.
struct CpuReading {
  std::optional<CpuTimes> total;
  std::vector<Processor> each;  // one entry per online processor, ids ascending
};
CpuReading readCpu();

struct Memory {
  std::optional<double> totalBytes;      // physical memory visible to the system
  std::optional<double> availableBytes;  // physical memory available without swapping
  // Physical memory and paging space together, and how much of it is free
  // (Windows: the commit limit and what is left of it; Linux: MemTotal +
  // SwapTotal, MemAvailable + SwapFree).
  std::optional<double> totalVirtualBytes;
  std::optional<double> freeVirtualBytes;
};
Memory readMemory();

// Virtual memory committed, and the most that can be. Apart from readMemory
// because Windows has it only from GetPerformanceInfo, which walks every
// process (about 1 ms under Wine, against microseconds for the physical
// memory).
struct Commit {
  std::optional<double> committedBytes;
  std::optional<double> limitBytes;
};
Commit readCommit();

// The paging files (Linux: the swap areas) in use. None: the machine pages
// to no file, or the system does not say.
struct PagingFile {
  std::string name;  // UTF-8
  double totalBytes = 0;
  double usedBytes = 0;
};
std::vector<PagingFile> readPagingFiles();

struct SystemCounts {
  std::optional<double> processes;
  std::optional<double> threads;
  std::optional<double> upSeconds;
};
SystemCounts readSystemCounts();

// One file system (Windows: a drive "C:"; Linux: a mount point "/").
struct Disk {
  std::string name;
  std::string id;                   // Linux: the mount point's bytes; Windows: the name
  std::optional<double> freeBytes;  // what a user can write: Linux f_bavail, none of root's reserve
  std::optional<double> totalBytes;
};
std::vector<Disk> readDisks();

// Names only, ids ascending: resolving one process reads no other
// process's figures.
struct ProcessEntry {
  uint32_t pid = 0;
  std::string name;  // as the performance counters name it (no ".exe")
};
std::vector<ProcessEntry> listProcesses();

struct ProcessUsage {
  // When the process started, in a unit of the system's own (Linux: clock
  // ticks after boot; Windows: its creation time, 0 where the process
  // cannot be opened). A pid that comes back with another start is another
  // process.
  uint64_t started = 0;
  std::optional<double> cpuSeconds;  // user + kernel time since start
  std::optional<double> workingSetBytes;
  std::optional<double> threads;
};
// False when there is no such process (any more).
bool readProcess(uint32_t pid, ProcessUsage& out);

struct ProcessorInfo {
  std::optional<std::string> name;  // the processor's brand text, UTF-8
  std::optional<double> cores;
};
ProcessorInfo readProcessorInfo();
// The processors online, without the per-processor counters.
std::optional<double> readProcessorCount();

// The operating system's product caption, UTF-8.
std::optional<std::string> readOsCaption();

struct OsVersion {
  std::optional<std::string> version;      // "6.1.7601"; Linux: the kernel release
  std::optional<std::string> buildNumber;  // "7601"; Linux: the kernel's build count ("#1 SMP ...")
};
OsVersion readOsVersion();

// The moment the system started, in whole seconds since 1970-01-01 UTC, and
// the offset of local time from UTC at that moment, in minutes.
struct BootTime {
  int64_t utcSeconds = 0;
  int offsetMinutes = 0;
};
std::optional<BootTime> readBootTime();

// The machine's name (Windows: the NetBIOS name; Linux: the node name up to
// its first dot), UTF-8.
std::optional<std::string> readComputerName();
// Its DNS domain, or on Windows the workgroup where it is in none; apart
// from the name because Windows has the workgroup only from NETAPI32.
std::optional<std::string> readDomain();

// One network interface, named as the system names it (Windows: its alias;
// Linux: the kernel's interface name). Counters count since the interface
// came up.
struct NetInterface {
  std::string name;
  std::string id;  // Linux: the kernel's name, its bytes; Windows: the LUID
  uint64_t bytesReceived = 0;
  uint64_t bytesSent = 0;
  double receiveErrors = 0;
  double sendErrors = 0;
  std::optional<double> bandwidthBits;  // bits per second; none while the link speed is unknown
};
std::vector<NetInterface> readInterfaces();

// One service of the service control manager. Linux has none to give.
struct Service {
  std::string name;  // the key name
  std::string id;    // the key name as the system has it, for readService
  std::string displayName;
  std::optional<std::string> state;      // "Running", "Stopped", ...
  std::optional<std::string> startMode;  // "Auto", "Manual", "Disabled", ...
  std::optional<double> processId;       // 0 while it runs in no process
};
// Names and display names of every service, in the order the system gives.
std::vector<Service> listServices();
// Every field of one service, opened by its key name (id) or any spelling
// the system takes for it, without listing the others (name is then the key
// name as the system spells it); false when there is no such service (any
// more).
bool readService(const std::string& id, Service& out);

}  // namespace live
