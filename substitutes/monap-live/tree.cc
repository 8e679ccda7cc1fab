#include "substitutes/monap-live/tree.h"

#include <deque>
#include <map>

#include "monapi/records.h"
#include "substitutes/monap-live/livetext.h"
#include "substitutes/monap-live/readings.h"
#include "text/ascii.h"

namespace live {
namespace {

struct Counter {
  const char* name;
  Metric metric;
};

struct PerfObject {
  const char* name;
  bool hasInstances;
  std::vector<Counter> counters;
};

const std::vector<PerfObject>& perfObjects() {
  static const std::vector<PerfObject> objects = {
      {"Processor", true,
       {{"% Processor Time", Metric::kCpuUtilization},
        {"% User Time", Metric::kCpuUserTime},
        {"% Privileged Time", Metric::kCpuPrivilegedTime},
        {"Interrupts/sec", Metric::kCpuInterruptRate}}},
      {"Memory", false,
       {{"Available Bytes", Metric::kMemoryAvailableBytes},
        {"Committed Bytes", Metric::kMemoryCommittedBytes},
        {"Commit Limit", Metric::kMemoryCommitLimit},
        {"% Committed Bytes In Use", Metric::kMemoryCommittedPercent}}},
      {"System", false,
       {{"Processes", Metric::kSystemProcesses},
        {"Threads", Metric::kSystemThreads},
        {"System Up Time", Metric::kSystemUpSeconds}}},
      {"LogicalDisk", true,
       {{"% Free Space", Metric::kDiskFreePercent}, {"Free Megabytes", Metric::kDiskFreeMegabytes}}},
      {"Process", true,
       {{"% Processor Time", Metric::kProcessCpuPercent},
        {"Working Set", Metric::kProcessWorkingSet},
        {"Thread Count", Metric::kProcessThreads},
        {"ID Process", Metric::kProcessId}}},
      {"Network Interface", true,
       {{"Bytes Received/sec", Metric::kNetBytesReceivedRate},
        {"Bytes Sent/sec", Metric::kNetBytesSentRate},
        {"Bytes Total/sec", Metric::kNetBytesTotalRate},
        {"Packets Received Errors", Metric::kNetReceiveErrors},
        {"Packets Outbound Errors", Metric::kNetSendErrors},
        {"Current Bandwidth", Metric::kNetBandwidth}}},
      {"Paging File", true, {{"% Usage", Metric::kPagingFileUsagePercent}}},
  };
  return objects;
}

struct CimProperty {
  const char* name;
  Metric metric;
  uint8_t dataType;
};

// parent is null for the top of the hierarchy. A class with properties is
// concrete and has instances; the others only lead to their subclasses.
// key names the property that tells instances apart; null for a class of
// one instance ("Class=@").
struct CimClass {
  const char* name;
  const char* parent;
  const char* key;
  std::vector<CimProperty> properties;
};

const std::vector<CimClass>& cimClasses() {
  static const std::vector<CimClass> classes = {
      {"CIM_ManagedSystemElement", nullptr, nullptr, {}},
      {"CIM_LogicalElement", "CIM_ManagedSystemElement", nullptr, {}},
      {"CIM_LogicalDevice", "CIM_LogicalElement", nullptr, {}},
      {"CIM_Processor", "CIM_LogicalDevice", nullptr, {}},
      {"Win32_Processor", "CIM_Processor", "DeviceID",
       {{"LoadPercentage", Metric::kCpuUtilization, nodeentry::kDouble},
        {"Name", Metric::kProcessorName, nodeentry::kString},
        {"NumberOfCores", Metric::kProcessorCores, nodeentry::kDouble},
        {"NumberOfLogicalProcessors", Metric::kProcessorCount, nodeentry::kDouble},
        {"DeviceID", Metric::kProcessorDeviceId, nodeentry::kString}}},
      {"CIM_StorageExtent", "CIM_LogicalDevice", nullptr, {}},
      {"CIM_LogicalDisk", "CIM_StorageExtent", nullptr, {}},
      {"Win32_LogicalDisk", "CIM_LogicalDisk", "DeviceID",
       {{"FreeSpace", Metric::kDiskFreeBytes, nodeentry::kDouble},
        {"Size", Metric::kDiskSizeBytes, nodeentry::kDouble},
        {"DeviceID", Metric::kDiskName, nodeentry::kString}}},
      {"CIM_OperatingSystem", "CIM_LogicalElement", nullptr, {}},
      {"Win32_OperatingSystem", "CIM_OperatingSystem", nullptr,
       {{"FreePhysicalMemory", Metric::kMemoryFreeKilobytes, nodeentry::kDouble},
        {"TotalVisibleMemorySize", Metric::kMemoryTotalKilobytes, nodeentry::kDouble},
        {"NumberOfProcesses", Metric::kSystemProcesses, nodeentry::kDouble},
        {"Caption", Metric::kOsCaption, nodeentry::kString},
        {"CSName", Metric::kComputerName, nodeentry::kString},
        {"Version", Metric::kOsVersion, nodeentry::kString},
        {"BuildNumber", Metric::kOsBuildNumber, nodeentry::kString},
        {"LastBootUpTime", Metric::kOsLastBootUpTime, nodeentry::kString},
        {"TotalVirtualMemorySize", Metric::kVirtualTotalKilobytes, nodeentry::kDouble},
        {"FreeVirtualMemory", Metric::kVirtualFreeKilobytes, nodeentry::kDouble}}},
      {"CIM_Service", "CIM_LogicalElement", nullptr, {}},
      {"Win32_BaseService", "CIM_Service", nullptr, {}},
      {"Win32_Service", "Win32_BaseService", "Name",
       {{"Name", Metric::kServiceName, nodeentry::kString},
        {"DisplayName", Metric::kServiceDisplayName, nodeentry::kString},
        {"State", Metric::kServiceState, nodeentry::kString},
        {"StartMode", Metric::kServiceStartMode, nodeentry::kString},
        {"ProcessId", Metric::kServiceProcessId, nodeentry::kDouble}}},
      {"CIM_System", "CIM_LogicalElement", nullptr, {}},
      {"CIM_ComputerSystem", "CIM_System", nullptr, {}},
      {"CIM_UnitaryComputerSystem", "CIM_ComputerSystem", nullptr, {}},
      {"Win32_ComputerSystem", "CIM_UnitaryComputerSystem", "Name",
       {{"Name", Metric::kComputerName, nodeentry::kString},
        {"Domain", Metric::kComputerDomain, nodeentry::kString},
        {"TotalPhysicalMemory", Metric::kMemoryTotalBytes, nodeentry::kDouble},
        {"NumberOfLogicalProcessors", Metric::kProcessorCount, nodeentry::kDouble}}},
  };
  return classes;
}

// The one processor instance stands for all processors of the machine.
constexpr const char* kProcessorDevice = "CPU0";

struct TalvikLeaf {
  const char* id;
  const char* gui;
  Metric metric;
};

const std::vector<TalvikLeaf>& talvikLeaves() {
  static const std::vector<TalvikLeaf> leaves = {
      {"2872344980", "Processor Utilization (%)", Metric::kCpuUtilization},
      {"2872344981", "Processor User Time (%)", Metric::kCpuUserTime},
      {"2872344982", "Processor Privileged Time (%)", Metric::kCpuPrivilegedTime},
      {"2872344983", "Number of Processors", Metric::kProcessorCount},
  };
  return leaves;
}

Node branch(NodeKind kind, const std::string& symbolic, const std::string& gui) {
  Node n;
  n.kind = kind;
  n.symbolic = symbolic;
  n.gui = gui;
  return n;
}

Node leaf(const Node& parent, const std::string& name, const std::string& gui, Metric metric, uint8_t type) {
  Node n = parent;
  n.kind = NodeKind::kLeaf;
  n.symbolic = name;
  n.gui = gui;
  n.metric = metric;
  n.dataType = type;
  return n;
}

uint8_t typeOf(Metric metric) {
  switch (metric) {
    case Metric::kDiskName:
    case Metric::kProcessorName:
    case Metric::kProcessorDeviceId:
    case Metric::kOsCaption:
      return nodeentry::kString;
    default:
      return nodeentry::kDouble;
  }
}

const PerfObject* findPerfObject(const std::string& name) {
  for (const PerfObject& o : perfObjects())
    if (name == o.name) return &o;
  return nullptr;
}

const CimClass* findCimClass(const std::string& name) {
  for (const CimClass& c : cimClasses())
    if (name == c.name) return &c;
  return nullptr;
}

std::vector<Node> perfInstances(const Node& object) {
  std::vector<Node> out;
  auto add = [&](const std::string& name) {
    Node n = branch(NodeKind::kPerfInstance, name, name);
    n.object = object.object;
    n.instance = name;
    out.push_back(n);
    return &out.back();
  };
  if (object.object == "Processor") {
    std::vector<Processor> cpus;
    readProcessors(cpus);
    for (const Processor& p : cpus) add(std::to_string(p.id))->cpu = p.id;
    add("_Total")->cpu = -1;
  } else if (object.object == "LogicalDisk") {
    for (const Disk& d : readDisks()) add(d.name);
  } else if (object.object == "Network Interface") {
    for (const NetInterface& i : readInterfaces()) add(i.name);
  } else if (object.object == "Paging File") {
    // Listed with no paging file too: the machine has the object, and the
    // instance then has no value.
    add("_Total");
  } else if (object.object == "Process") {
    // Processes of the same name are told apart as the counters do it:
    // "name", "name#1", "name#2" in the order of their ids.
    std::map<std::string, int> seen;
    for (const ProcessEntry& p : listProcesses()) {
      int n = seen[p.name]++;
      add(n == 0 ? p.name : p.name + "#" + std::to_string(n))->pid = p.pid;
    }
  }
  return out;
}

// Class.Key="value", with a quote or backslash in the value escaped by a
// backslash as object paths write them; Class=@ for a class of one instance.
std::string instanceName(const CimClass& c, const std::string& value) {
  if (c.key == nullptr) return std::string(c.name) + "=@";
  std::string quoted;
  for (char ch : value) {
    if (ch == '"' || ch == '\\') quoted += '\\';
    quoted += ch;
  }
  return std::string(c.name) + "." + c.key + "=\"" + quoted + "\"";
}

std::vector<Node> cimInstances(const CimClass& c) {
  std::vector<std::pair<std::string, std::string>> keys;  // key value, GUI name
  const std::string name = c.name;
  if (name == "Win32_Processor") keys.push_back({kProcessorDevice, "Processor CPU0"});
  if (name == "Win32_LogicalDisk")
    for (const Disk& d : readDisks()) keys.push_back({d.name, "Logical disk " + d.name});
  if (name == "Win32_OperatingSystem") keys.push_back({"", "Operating system"});
  if (name == "Win32_Service")
    for (const Service& s : listServices()) keys.push_back({s.name, s.displayName.empty() ? s.name : s.displayName});
  if (name == "Win32_ComputerSystem") {
    if (std::optional<std::string> host = readComputerName()) keys.push_back({*host, "Computer system " + *host});
  }
  std::vector<Node> out;
  for (const auto& [key, gui] : keys) {
    Node n = branch(NodeKind::kCimInstance, instanceName(c, key), gui);
    n.object = c.name;
    n.instance = key;
    out.push_back(n);
  }
  return out;
}

std::vector<Node> cimChildren(const std::string& parent) {
  std::vector<Node> out;
  for (const CimClass& c : cimClasses()) {
    if ((c.parent == nullptr) != parent.empty()) continue;
    if (c.parent != nullptr && parent != c.parent) continue;
    Node n = branch(NodeKind::kCimClass, c.name, c.name);
    n.object = c.name;
    out.push_back(n);
  }
  if (const CimClass* self = findCimClass(parent)) {
    std::vector<Node> instances = cimInstances(*self);
    out.insert(out.end(), instances.begin(), instances.end());
  }
  return out;
}

bool findChild(const std::vector<Node>& children, const std::string& member, Node& out) {
  for (const Node& c : children) {
    if (ascii::equalsIgnoringCase(c.symbolic, member)) {
      out = c;
      return true;
    }
  }
  return false;
}

// Any class or instance below a CIM namespace or class, breadth first.
bool findBelow(const Node& from, const std::string& member, Node& out) {
  std::deque<Node> todo = {from};
  while (!todo.empty()) {
    Node n = todo.front();
    todo.pop_front();
    for (const Node& c : childrenOf(n)) {
      if (c.kind != NodeKind::kCimClass && c.kind != NodeKind::kCimInstance) continue;
      if (ascii::equalsIgnoringCase(c.symbolic, member)) {
        out = c;
        return true;
      }
      if (c.kind == NodeKind::kCimClass) todo.push_back(c);
    }
  }
  return false;
}

}  // namespace

Node rootNode() { return branch(NodeKind::kRoot, "", ""); }

std::vector<Node> childrenOf(const Node& node) {
  std::vector<Node> out;
  switch (node.kind) {
    case NodeKind::kRoot:
      out.push_back(branch(NodeKind::kTalvik, "TALVIK", "CPU Monitors"));
      out.push_back(branch(NodeKind::kBreskota, "BRESKOTA", "NT Performance Monitors"));
      out.push_back(branch(NodeKind::kCim, "DUNMORL", "CIM Monitors"));
      break;
    case NodeKind::kTalvik:
      for (const TalvikLeaf& t : talvikLeaves()) out.push_back(leaf(node, t.id, t.gui, t.metric, typeOf(t.metric)));
      break;
    case NodeKind::kBreskota:
      for (const PerfObject& o : perfObjects()) {
        Node n = branch(NodeKind::kPerfObject, o.name, o.name);
        n.object = o.name;
        out.push_back(n);
      }
      break;
    case NodeKind::kPerfObject: {
      const PerfObject* o = findPerfObject(node.object);
      if (o == nullptr) break;
      if (o->hasInstances) return perfInstances(node);
      for (const Counter& c : o->counters) out.push_back(leaf(node, c.name, c.name, c.metric, typeOf(c.metric)));
      break;
    }
    case NodeKind::kPerfInstance: {
      const PerfObject* o = findPerfObject(node.object);
      if (o == nullptr) break;
      for (const Counter& c : o->counters) out.push_back(leaf(node, c.name, c.name, c.metric, typeOf(c.metric)));
      break;
    }
    case NodeKind::kCim:
      out.push_back(branch(NodeKind::kCimNamespace, "ROOT\\CIMV2", "ROOT\\CIMV2"));
      break;
    case NodeKind::kCimNamespace:
      return cimChildren("");
    case NodeKind::kCimClass:
      return cimChildren(node.object);
    case NodeKind::kCimInstance: {
      const CimClass* c = findCimClass(node.object);
      if (c == nullptr) break;
      for (const CimProperty& p : c->properties) out.push_back(leaf(node, p.name, p.name, p.metric, p.dataType));
      break;
    }
    case NodeKind::kLeaf:
      break;
  }
  return out;
}

bool resolvePath(const std::vector<std::string>& members, Node& out) {
  Node at = rootNode();
  for (const std::string& member : members) {
    Node next;
    bool found = findChild(childrenOf(at), member, next);
    if (!found && (at.kind == NodeKind::kCimNamespace || at.kind == NodeKind::kCimClass)) found = findBelow(at, member, next);
    if (!found) return false;
    at = next;
  }
  out = at;
  return true;
}

bool isRateMetric(Metric metric) {
  switch (metric) {
    case Metric::kCpuUtilization:
    case Metric::kCpuUserTime:
    case Metric::kCpuPrivilegedTime:
    case Metric::kCpuInterruptRate:
    case Metric::kProcessCpuPercent:
    case Metric::kNetBytesReceivedRate:
    case Metric::kNetBytesSentRate:
    case Metric::kNetBytesTotalRate:
      return true;
    default:
      return false;
  }
}

}  // namespace live
