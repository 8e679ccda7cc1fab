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
       {{"% Processor Time", Metric::CpuUtilization},
        {"% User Time", Metric::CpuUserTime},
        {"% Privileged Time", Metric::CpuPrivilegedTime},
        {"Interrupts/sec", Metric::CpuInterruptRate}}},
      {"Memory", false,
       {{"Available Bytes", Metric::MemoryAvailableBytes}, {"Committed Bytes", Metric::MemoryCommittedBytes}}},
      {"System", false,
       {{"Processes", Metric::SystemProcesses},
        {"Threads", Metric::SystemThreads},
        {"System Up Time", Metric::SystemUpSeconds}}},
      {"LogicalDisk", true,
       {{"% Free Space", Metric::DiskFreePercent}, {"Free Megabytes", Metric::DiskFreeMegabytes}}},
      {"Process", true,
       {{"% Processor Time", Metric::ProcessCpuPercent},
        {"Working Set", Metric::ProcessWorkingSet},
        {"Thread Count", Metric::ProcessThreads},
        {"ID Process", Metric::ProcessId}}},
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
struct CimClass {
  const char* name;
  const char* parent;
  std::vector<CimProperty> properties;
};

const std::vector<CimClass>& cimClasses() {
  static const std::vector<CimClass> classes = {
      {"CIM_ManagedSystemElement", nullptr, {}},
      {"CIM_LogicalElement", "CIM_ManagedSystemElement", {}},
      {"CIM_LogicalDevice", "CIM_LogicalElement", {}},
      {"CIM_Processor", "CIM_LogicalDevice", {}},
      {"Win32_Processor", "CIM_Processor",
       {{"LoadPercentage", Metric::CpuUtilization, nodeentry::kDouble},
        {"Name", Metric::ProcessorName, nodeentry::kString},
        {"NumberOfCores", Metric::ProcessorCores, nodeentry::kDouble},
        {"NumberOfLogicalProcessors", Metric::ProcessorCount, nodeentry::kDouble},
        {"DeviceID", Metric::ProcessorDeviceId, nodeentry::kString}}},
      {"CIM_StorageExtent", "CIM_LogicalDevice", {}},
      {"CIM_LogicalDisk", "CIM_StorageExtent", {}},
      {"Win32_LogicalDisk", "CIM_LogicalDisk",
       {{"FreeSpace", Metric::DiskFreeBytes, nodeentry::kDouble},
        {"Size", Metric::DiskSizeBytes, nodeentry::kDouble},
        {"DeviceID", Metric::DiskName, nodeentry::kString}}},
      {"CIM_OperatingSystem", "CIM_LogicalElement", {}},
      {"Win32_OperatingSystem", "CIM_OperatingSystem",
       {{"FreePhysicalMemory", Metric::MemoryFreeKilobytes, nodeentry::kDouble},
        {"TotalVisibleMemorySize", Metric::MemoryTotalKilobytes, nodeentry::kDouble},
        {"NumberOfProcesses", Metric::SystemProcesses, nodeentry::kDouble},
        {"Caption", Metric::OsCaption, nodeentry::kString}}},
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
      {"2872344980", "Processor Utilization (%)", Metric::CpuUtilization},
      {"2872344981", "Processor User Time (%)", Metric::CpuUserTime},
      {"2872344982", "Processor Privileged Time (%)", Metric::CpuPrivilegedTime},
      {"2872344983", "Number of Processors", Metric::ProcessorCount},
  };
  return leaves;
}

Node branch(Kind kind, const std::string& symbolic, const std::string& gui) {
  Node n;
  n.kind = kind;
  n.symbolic = symbolic;
  n.gui = gui;
  return n;
}

Node leaf(const Node& parent, const std::string& name, const std::string& gui, Metric metric, uint8_t type) {
  Node n = parent;
  n.kind = Kind::Leaf;
  n.symbolic = name;
  n.gui = gui;
  n.metric = metric;
  n.dataType = type;
  return n;
}

uint8_t typeOf(Metric metric) {
  switch (metric) {
    case Metric::DiskName:
    case Metric::ProcessorName:
    case Metric::ProcessorDeviceId:
    case Metric::OsCaption:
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
    Node n = branch(Kind::PerfInstance, name, name);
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

std::string instanceName(const CimClass& c, const std::string& key) {
  if (c.name == std::string("Win32_OperatingSystem")) return std::string(c.name) + "=@";
  return std::string(c.name) + ".DeviceID=\"" + key + "\"";
}

std::vector<Node> cimInstances(const CimClass& c) {
  std::vector<std::pair<std::string, std::string>> keys;  // key value, GUI name
  const std::string name = c.name;
  if (name == "Win32_Processor") keys.push_back({kProcessorDevice, "Processor CPU0"});
  if (name == "Win32_LogicalDisk")
    for (const Disk& d : readDisks()) keys.push_back({d.name, "Logical disk " + d.name});
  if (name == "Win32_OperatingSystem") keys.push_back({"", "Operating system"});
  std::vector<Node> out;
  for (const auto& [key, gui] : keys) {
    Node n = branch(Kind::CimInstance, instanceName(c, key), gui);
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
    Node n = branch(Kind::CimClass, c.name, c.name);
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
      if (c.kind != Kind::CimClass && c.kind != Kind::CimInstance) continue;
      if (ascii::equalsIgnoringCase(c.symbolic, member)) {
        out = c;
        return true;
      }
      if (c.kind == Kind::CimClass) todo.push_back(c);
    }
  }
  return false;
}

}  // namespace

Node rootNode() { return branch(Kind::Root, "", ""); }

std::vector<Node> childrenOf(const Node& node) {
  std::vector<Node> out;
  switch (node.kind) {
    case Kind::Root:
      out.push_back(branch(Kind::Talvik, "TALVIK", "CPU Monitors"));
      out.push_back(branch(Kind::Breskota, "BRESKOTA", "NT Performance Monitors"));
      out.push_back(branch(Kind::Cim, "DUNMORL", "CIM Monitors"));
      break;
    case Kind::Talvik:
      for (const TalvikLeaf& t : talvikLeaves()) out.push_back(leaf(node, t.id, t.gui, t.metric, typeOf(t.metric)));
      break;
    case Kind::Breskota:
      for (const PerfObject& o : perfObjects()) {
        Node n = branch(Kind::PerfObject, o.name, o.name);
        n.object = o.name;
        out.push_back(n);
      }
      break;
    case Kind::PerfObject: {
      const PerfObject* o = findPerfObject(node.object);
      if (o == nullptr) break;
      if (o->hasInstances) return perfInstances(node);
      for (const Counter& c : o->counters) out.push_back(leaf(node, c.name, c.name, c.metric, typeOf(c.metric)));
      break;
    }
    case Kind::PerfInstance: {
      const PerfObject* o = findPerfObject(node.object);
      if (o == nullptr) break;
      for (const Counter& c : o->counters) out.push_back(leaf(node, c.name, c.name, c.metric, typeOf(c.metric)));
      break;
    }
    case Kind::Cim:
      out.push_back(branch(Kind::CimNamespace, "ROOT\\CIMV2", "ROOT\\CIMV2"));
      break;
    case Kind::CimNamespace:
      return cimChildren("");
    case Kind::CimClass:
      return cimChildren(node.object);
    case Kind::CimInstance: {
      const CimClass* c = findCimClass(node.object);
      if (c == nullptr) break;
      for (const CimProperty& p : c->properties) out.push_back(leaf(node, p.name, p.name, p.metric, p.dataType));
      break;
    }
    case Kind::Leaf:
      break;
  }
  return out;
}

bool resolvePath(const std::vector<std::string>& members, Node& out) {
  Node at = rootNode();
  for (const std::string& member : members) {
    Node next;
    bool found = findChild(childrenOf(at), member, next);
    if (!found && (at.kind == Kind::CimNamespace || at.kind == Kind::CimClass)) found = findBelow(at, member, next);
    if (!found) return false;
    at = next;
  }
  out = at;
  return true;
}

bool isRateMetric(Metric metric) {
  switch (metric) {
    case Metric::CpuUtilization:
    case Metric::CpuUserTime:
    case Metric::CpuPrivilegedTime:
    case Metric::CpuInterruptRate:
    case Metric::ProcessCpuPercent:
      return true;
    default:
      return false;
  }
}

}  // namespace live
