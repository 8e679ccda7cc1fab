#include "substitutes/monap-live/tree.h"

#include <map>
#include <set>

#include "monapi/records.h"
#include "substitutes/monap-live/livetext.h"
#include "substitutes/monap-live/readings.h"
#include "substitutes/monap-live/shared.h"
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
      {"Processor",
       true,
       {{"% Processor Time", Metric::kCpuUtilization},
        {"% User Time", Metric::kCpuUserTime},
        {"% Privileged Time", Metric::kCpuPrivilegedTime},
        {"Interrupts/sec", Metric::kCpuInterruptRate}}},
      {"Memory",
       false,
       {{"Available Bytes", Metric::kMemoryAvailableBytes},
        {"Committed Bytes", Metric::kMemoryCommittedBytes},
        {"Commit Limit", Metric::kMemoryCommitLimit},
        {"% Committed Bytes In Use", Metric::kMemoryCommittedPercent}}},
      {"System",
       false,
       {{"Processes", Metric::kSystemProcesses},
        {"Threads", Metric::kSystemThreads},
        {"System Up Time", Metric::kSystemUpSeconds}}},
      {"LogicalDisk",
       true,
       {{"% Free Space", Metric::kDiskFreePercent}, {"Free Megabytes", Metric::kDiskFreeMegabytes}}},
      {"Process",
       true,
       {{"% Processor Time", Metric::kProcessCpuPercent},
        {"Working Set", Metric::kProcessWorkingSet},
        {"Thread Count", Metric::kProcessThreads},
        {"ID Process", Metric::kProcessId}}},
      {"Network Interface",
       true,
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
      {"Win32_Processor",
       "CIM_Processor",
       "DeviceID",
       {{"LoadPercentage", Metric::kCpuUtilization, nodeentry::kDouble},
        {"Name", Metric::kProcessorName, nodeentry::kString},
        {"NumberOfCores", Metric::kProcessorCores, nodeentry::kDouble},
        {"NumberOfLogicalProcessors", Metric::kProcessorCount, nodeentry::kDouble},
        {"DeviceID", Metric::kProcessorDeviceId, nodeentry::kString}}},
      {"CIM_StorageExtent", "CIM_LogicalDevice", nullptr, {}},
      {"CIM_LogicalDisk", "CIM_StorageExtent", nullptr, {}},
      {"Win32_LogicalDisk",
       "CIM_LogicalDisk",
       "DeviceID",
       {{"FreeSpace", Metric::kDiskFreeBytes, nodeentry::kDouble},
        {"Size", Metric::kDiskSizeBytes, nodeentry::kDouble},
        {"DeviceID", Metric::kDiskName, nodeentry::kString}}},
      {"CIM_OperatingSystem", "CIM_LogicalElement", nullptr, {}},
      {"Win32_OperatingSystem",
       "CIM_OperatingSystem",
       nullptr,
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
      {"Win32_Service",
       "Win32_BaseService",
       "Name",
       {{"Name", Metric::kServiceName, nodeentry::kString},
        {"DisplayName", Metric::kServiceDisplayName, nodeentry::kString},
        {"State", Metric::kServiceState, nodeentry::kString},
        {"StartMode", Metric::kServiceStartMode, nodeentry::kString},
        {"ProcessId", Metric::kServiceProcessId, nodeentry::kDouble}}},
      {"CIM_System", "CIM_LogicalElement", nullptr, {}},
      {"CIM_ComputerSystem", "CIM_System", nullptr, {}},
      {"CIM_UnitaryComputerSystem", "CIM_ComputerSystem", nullptr, {}},
      {"Win32_ComputerSystem",
       "CIM_UnitaryComputerSystem",
       "Name",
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

// One instance of a reading: its name, the system's id for it, its name
// for people.
struct Item {
  std::string name, key, gui;
};

// The items as nodes, their names made unique.
std::vector<Node> instanceNodes(NodeKind kind, const std::string& object, const std::vector<Item>& items) {
  std::vector<std::string> names;
  for (const Item& i : items) names.push_back(i.name);
  names = uniqueNames(names);
  std::vector<Node> out;
  for (size_t k = 0; k < items.size(); ++k) {
    Node n = branch(kind, names[k], items[k].gui.empty() ? names[k] : items[k].gui);
    n.object = object;
    n.instance = names[k];
    n.key = items[k].key;
    out.push_back(n);
  }
  return out;
}

// What a listing or a path reads: the readings of the last window.
Fresh now() { return within(clockMs()); }

std::vector<Node> perfInstances(const Node& object) {
  std::vector<Item> items;
  if (object.object == "Processor") {
    const std::vector<Processor> cpus = sharedCpu(now()).value.each;
    for (const Processor& p : cpus) items.push_back({std::to_string(p.id), "", ""});
    items.push_back({"_Total", "", ""});
    std::vector<Node> out = instanceNodes(NodeKind::kPerfInstance, object.object, items);
    for (size_t k = 0; k < cpus.size(); ++k) out[k].cpu = cpus[k].id;
    out.back().cpu = -1;
    return out;
  }
  if (object.object == "LogicalDisk") {
    for (const Disk& d : sharedDisks(now()).value) items.push_back({d.name, d.id, ""});
  } else if (object.object == "Network Interface") {
    for (const NetInterface& i : sharedInterfaces(now()).value) items.push_back({i.name, i.id, ""});
  } else if (object.object == "Paging File") {
    // No paging file (no swap): no instance, as the counters of a system
    // without one show none, so that a path to _Total is unknown at once
    // instead of a value waited for that cannot come.
    if (!sharedPagingFiles(now()).value.empty()) items.push_back({"_Total", "", ""});
  } else if (object.object == "Process") {
    const std::vector<ProcessEntry> processes = sharedProcessList(now()).value;
    for (const ProcessEntry& p : processes) items.push_back({p.name, "", ""});
    std::vector<Node> out = instanceNodes(NodeKind::kPerfInstance, object.object, items);
    for (size_t k = 0; k < processes.size(); ++k) out[k].pid = processes[k].pid;
    return out;
  }
  return instanceNodes(NodeKind::kPerfInstance, object.object, items);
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
  std::vector<Item> items;
  const std::string name = c.name;
  if (name == "Win32_Processor") items.push_back({kProcessorDevice, "", "Processor CPU0"});
  if (name == "Win32_LogicalDisk")
    for (const Disk& d : sharedDisks(now()).value) items.push_back({d.name, d.id, "Logical disk " + d.name});
  if (name == "Win32_OperatingSystem") items.push_back({"", "", "Operating system"});
  if (name == "Win32_Service")
    for (const Service& s : sharedServiceList(now()).value)
      items.push_back({s.name, s.id, s.displayName.empty() ? s.name : s.displayName});
  if (name == "Win32_ComputerSystem") {
    if (const std::optional<std::string> host = sharedComputerName(now()).value)
      items.push_back({*host, "", "Computer system " + *host});
  }
  std::vector<Node> out = instanceNodes(NodeKind::kCimInstance, c.name, items);
  for (Node& n : out) n.symbolic = instanceName(c, n.instance);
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
  const Node* near = nullptr;
  for (const Node& c : children) {
    if (c.symbolic == member) {
      out = c;
      return true;
    }
    if (near == nullptr && ascii::equalsIgnoringCase(c.symbolic, member)) near = &c;
  }
  if (near != nullptr) out = *near;
  return near != nullptr;
}

bool descendsFrom(const CimClass& c, const std::string& ancestor) {
  for (const CimClass* at = &c; at != nullptr; at = at->parent != nullptr ? findCimClass(at->parent) : nullptr)
    if (ancestor == at->name) return true;
  return false;
}

// A class or instance anywhere below a CIM namespace or class (from), named
// by member: a class by its name, an instance as it is listed
// ("Class.Key=\"value\"", "Class=@"). Only the instances of the class the
// member names are read, and a service is opened by its name.
bool findBelow(const Node& from, const std::string& member, Node& out) {
  const std::string top = from.kind == NodeKind::kCimClass ? from.object : "";
  for (const CimClass& c : cimClasses()) {
    if (ascii::equalsIgnoringCase(member, c.name) && (top.empty() || descendsFrom(c, top)) && c.name != top) {
      out = branch(NodeKind::kCimClass, c.name, c.name);
      out.object = c.name;
      return true;
    }
  }
  const size_t end = member.find_first_of(".=");
  if (end == std::string::npos) return false;
  const CimClass* c = nullptr;
  for (const CimClass& k : cimClasses())
    if (k.key != nullptr || !k.properties.empty())
      if (ascii::equalsIgnoringCase(member.substr(0, end), k.name) && (top.empty() || descendsFrom(k, top))) c = &k;
  if (c == nullptr) return false;
  const std::string prefix = instanceName(*c, "");  // Class.Key="" (or Class=@)
  if (std::string(c->name) == "Win32_Service" && member.size() >= prefix.size() &&
      ascii::equalsIgnoringCase(member.substr(0, prefix.size() - 1), prefix.substr(0, prefix.size() - 1)) &&
      member.back() == '"') {
    std::string value;
    for (size_t i = prefix.size() - 1; i + 1 < member.size(); ++i) {
      if (member[i] == '\\' && i + 2 < member.size()) ++i;
      value += member[i];
    }
    const std::optional<Service> found = sharedService(value, now()).value;
    if (found && ascii::equalsIgnoringCase(instanceName(*c, found->name), member)) {
      const Service& svc = *found;
      out = branch(NodeKind::kCimInstance, instanceName(*c, svc.name),
                   svc.displayName.empty() ? svc.name : svc.displayName);
      out.object = c->name;
      out.instance = svc.name;
      out.key = svc.id;
      return true;
    }
  }
  return findChild(cimInstances(*c), member, out);
}

// A Process instance stands for the process that has its pid now, and
// for no later one that gets the pid again.
bool pinProcess(Node& n) {
  const std::optional<ProcessUsage>& u = sharedProcess(n.pid, now()).value;
  if (!u) return false;
  n.started = u->started;
  return true;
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
    const bool cim = at.kind == NodeKind::kCimNamespace || at.kind == NodeKind::kCimClass;
    if (!(cim ? findBelow(at, member, next) : findChild(childrenOf(at), member, next))) return false;
    if (next.kind == NodeKind::kPerfInstance && next.object == "Process" && !pinProcess(next)) return false;
    at = next;
  }
  out = at;
  return true;
}

std::vector<std::string> uniqueNames(const std::vector<std::string>& names) {
  const std::set<std::string> taken(names.begin(), names.end());
  std::set<std::string> given;
  std::map<std::string, int> repeats;
  std::vector<std::string> out;
  for (const std::string& name : names) {
    std::string unique = name;
    while (!given.insert(unique).second) {
      do {
        unique = name + "#" + std::to_string(++repeats[name]);
      } while (taken.count(unique) != 0);
    }
    out.push_back(unique);
  }
  return out;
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
