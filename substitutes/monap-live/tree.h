// The monitor tree this library serves. Three root extensions:
//   TALVIK    CPU monitors, leaves named by number ("2872344980");
//   BRESKOTA  performance counters: object, instance (where the object has
//             instances), counter;
//   DUNMORL   CIM monitors: namespace, the class hierarchy down to a
//             concrete class, its instances, their properties.
// Branches below the CIM namespace may be skipped: a member names any class
// or instance further down, so "ROOT\CIMV2" "Win32_Processor.DeviceID=..."
// reaches the same instance as the full class chain.
// Instances (processors, disks, processes, interfaces, services) are read from the system each
// time a path is resolved or listed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace live {

enum class Metric : uint8_t {
  kNone,
  kCpuUtilization,  // percent busy over the interval; cpu < 0: all processors
  kCpuUserTime,
  kCpuPrivilegedTime,
  kCpuInterruptRate,  // interrupts per second over the interval
  kProcessorCount,
  kMemoryAvailableBytes,
  kMemoryCommittedBytes,
  kMemoryFreeKilobytes,
  kMemoryTotalKilobytes,
  kSystemProcesses,
  kSystemThreads,
  kSystemUpSeconds,
  kDiskFreePercent,
  kDiskFreeMegabytes,
  kDiskFreeBytes,
  kDiskSizeBytes,
  kDiskName,           // string
  kProcessCpuPercent,  // percent of one processor over the interval
  kProcessWorkingSet,
  kProcessThreads,
  kProcessId,
  kProcessorName,  // string
  kProcessorCores,
  kProcessorDeviceId,  // string
  kOsCaption,          // string
  kMemoryCommitLimit,
  kMemoryCommittedPercent,
  kPagingFileUsagePercent,  // all paging files together
  kNetBytesReceivedRate,    // bytes per second over the interval
  kNetBytesSentRate,
  kNetBytesTotalRate,
  kNetReceiveErrors,
  kNetSendErrors,
  kNetBandwidth,
  kServiceName,         // string
  kServiceDisplayName,  // string
  kServiceState,        // string
  kServiceStartMode,    // string
  kServiceProcessId,
  kComputerName,    // string
  kComputerDomain,  // string
  kMemoryTotalBytes,
  kOsVersion,         // string
  kOsBuildNumber,     // string
  kOsLastBootUpTime,  // string, as CIM writes a datetime
  kVirtualTotalKilobytes,
  kVirtualFreeKilobytes,
};

enum class NodeKind : uint8_t {
  kRoot,
  kTalvik,
  kBreskota,
  kPerfObject,
  kPerfInstance,
  kCim,
  kCimNamespace,
  kCimClass,
  kCimInstance,
  kLeaf
};

struct Node {
  NodeKind kind = NodeKind::kRoot;
  std::string symbolic;  // the member that names the node, UTF-8
  std::string gui;       // its name for people, plain English
  // Perf object name or CIM class name of the node or of the leaf's parent.
  std::string object;
  // Perf instance name, CIM key value (DeviceID, Name) or process name, as
  // listed: made unique where the system's names read alike.
  std::string instance;
  // The instance's item as the system knows it (the id of a disk, an
  // interface or a service in readings.h): what a value reads anew.
  std::string key;
  // Leaves only.
  Metric metric = Metric::kNone;
  uint8_t dataType = 0;  // nodeentry::kDouble or kString
  int cpu = -1;          // processor id for per-processor counters
  uint32_t pid = 0;      // the process a Process instance stands for
  uint64_t started = 0;  // and when it started: a reused pid is another process

  bool isLeaf() const { return kind == NodeKind::kLeaf; }
};

Node rootNode();
// The nodes directly under a branch; none under a leaf.
std::vector<Node> childrenOf(const Node& node);
// Walks members from the root. False when a member names nothing. A member
// matches a node of exactly its name, else the first whose name differs in
// ASCII case alone.
bool resolvePath(const std::vector<std::string>& members, Node& out);
// Names that would read the same in a listing, told apart as the system's
// counters do it: the first keeps its name, the next are "name#1",
// "name#2", ... in the order given, skipping a form that another name
// already has.
std::vector<std::string> uniqueNames(const std::vector<std::string>& names);
// True for values measured over an interval between two samples.
bool isRateMetric(Metric metric);

}  // namespace live
