// The live readings on Linux: /proc, /sys, statvfs and uname.
#include <dirent.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "substitutes/monap-live/livetext.h"
#include "substitutes/monap-live/procfs.h"
#include "substitutes/monap-live/readings.h"

namespace live {
namespace {

bool readText(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  out = all.str();
  return true;
}

// "user nice system idle iowait irq softirq steal" after the "cpuN" label.
bool parseCpuLine(const std::string& rest, CpuTimes& t) {
  std::istringstream in(rest);
  uint64_t v[8] = {};
  int n = 0;
  while (n < 8 && in >> v[n]) ++n;
  if (n < 4) return false;
  t.user = v[0] + v[1];
  t.privileged = v[2] + v[5] + v[6];
  t.idle = v[3] + v[4];
  t.total = t.user + t.privileged + t.idle + v[7];
  return true;
}

// Interrupts per processor: the sums of the columns of /proc/interrupts,
// keyed by processor id. Empty when the file cannot be read.
std::map<int, uint64_t> interruptsByCpu() {
  std::map<int, uint64_t> sums;
  std::string text;
  if (!readText("/proc/interrupts", text)) return sums;
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line)) return sums;
  std::vector<int> ids;
  {
    std::istringstream head(line);
    std::string word;
    while (head >> word) {
      if (word.compare(0, 3, "CPU") == 0) ids.push_back(std::atoi(word.c_str() + 3));
    }
  }
  for (int id : ids) sums[id] = 0;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string label;
    in >> label;
    std::vector<uint64_t> counts;
    std::string word;
    while (counts.size() < ids.size() && in >> word && word.find_first_not_of("0123456789") == std::string::npos)
      counts.push_back(std::strtoull(word.c_str(), nullptr, 10));
    // Lines such as "ERR:" and "MIS:" carry one system-wide count only; no
    // processor served them, so they enter no processor's sum.
    if (counts.size() != ids.size()) continue;
    for (size_t col = 0; col < ids.size(); ++col) sums[ids[col]] += counts[col];
  }
  return sums;
}

// Value of a "Key:   123 kB" line of /proc/meminfo, in bytes.
std::optional<double> meminfoBytes(const std::string& text, const char* key) {
  const std::string label = std::string("\n") + key + ":";
  size_t at = ("\n" + text).find(label);
  if (at == std::string::npos) return std::nullopt;
  double kb = std::strtod(text.c_str() + at + label.size() - 1, nullptr);
  return kb * 1024.0;
}

bool isNumber(const char* s) { return *s != 0 && std::strspn(s, "0123456789") == std::strlen(s); }

// The fields of /proc/<pid>/stat after the process name, which is set in
// parentheses and may itself hold blanks and parentheses.
bool statFields(uint32_t pid, std::string& name, std::vector<std::string>& fields) {
  std::string text;
  if (!readText("/proc/" + std::to_string(pid) + "/stat", text)) return false;
  size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  name = text.substr(open + 1, close - open - 1);
  std::istringstream in(text.substr(close + 1));
  fields.clear();
  std::string f;
  while (in >> f) fields.push_back(f);
  return true;
}

// File system types that hold no disk space of their own.
const std::set<std::string>& virtualFileSystems() {
  static const std::set<std::string> kinds = {
      "autofs", "binfmt_misc", "bpf", "cgroup", "cgroup2", "configfs", "debugfs", "devpts", "devtmpfs",
      "efivarfs", "fusectl", "hugetlbfs", "mqueue", "nsfs", "proc", "pstore", "ramfs", "rpc_pipefs",
      "securityfs", "selinuxfs", "squashfs", "sysfs", "tmpfs", "tracefs"};
  return kinds;
}

// /proc/mounts escapes blanks and a few other bytes as \ooo.
std::string unescapeMount(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && s.size() - i > 3 && std::strspn(s.c_str() + i + 1, "01234567") >= 3) {
      out += static_cast<char>(std::strtol(s.substr(i + 1, 3).c_str(), nullptr, 8));
      i += 3;
      continue;
    }
    out += s[i];
  }
  return out;
}

}  // namespace

bool readSystemTimes(CpuTimes& out) {
  std::string text;
  if (!readText("/proc/stat", text) || text.compare(0, 4, "cpu ") != 0) return false;
  if (!parseCpuLine(text.substr(4, text.find('\n') - 4), out)) return false;
  std::map<int, uint64_t> irq = interruptsByCpu();
  if (!irq.empty()) {
    uint64_t sum = 0;
    for (const auto& [id, n] : irq) sum += n;
    out.interrupts = sum;
  }
  return true;
}

bool readProcessors(std::vector<Processor>& out) {
  out.clear();
  std::string text;
  if (!readText("/proc/stat", text)) return false;
  std::map<int, uint64_t> irq = interruptsByCpu();
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, 3, "cpu") != 0 || line.size() < 4 || !std::isdigit(static_cast<unsigned char>(line[3])))
      continue;
    Processor p;
    char* end = nullptr;
    p.id = static_cast<int>(std::strtol(line.c_str() + 3, &end, 10));
    if (!parseCpuLine(end, p.times)) continue;
    auto found = irq.find(p.id);
    if (found != irq.end()) p.times.interrupts = found->second;
    out.push_back(p);
  }
  std::sort(out.begin(), out.end(), [](const Processor& a, const Processor& b) { return a.id < b.id; });
  return !out.empty();
}

Memory readMemory() {
  Memory m;
  std::string text;
  if (!readText("/proc/meminfo", text)) return m;
  m.totalBytes = meminfoBytes(text, "MemTotal");
  m.availableBytes = meminfoBytes(text, "MemAvailable");
  const std::optional<double> swapTotal = meminfoBytes(text, "SwapTotal"), swapFree = meminfoBytes(text, "SwapFree");
  if (m.totalBytes && swapTotal) m.totalVirtualBytes = *m.totalBytes + *swapTotal;
  if (m.availableBytes && swapFree) m.freeVirtualBytes = *m.availableBytes + *swapFree;
  return m;
}

Commit readCommit() {
  Commit c;
  std::string text;
  if (!readText("/proc/meminfo", text)) return c;
  c.committedBytes = meminfoBytes(text, "Committed_AS");
  c.limitBytes = meminfoBytes(text, "CommitLimit");
  return c;
}

std::vector<PagingFile> readPagingFiles() {
  // "Filename Type Size Used Priority", sizes in KiB; the name is escaped
  // as in /proc/mounts.
  std::vector<PagingFile> files;
  std::string text;
  if (!readText("/proc/swaps", text)) return files;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string name, kind;
    double size = 0, used = 0;
    if (!(in >> name >> kind >> size >> used)) continue;
    files.push_back({cleanUtf8(unescapeMount(name)), size * 1024.0, used * 1024.0});
  }
  return files;
}

SystemCounts readSystemCounts() {
  SystemCounts c;
  // Counting the entries is enough; listProcesses also reads each one.
  if (DIR* dir = opendir("/proc")) {
    double n = 0;
    while (struct dirent* e = readdir(dir)) n += isNumber(e->d_name) ? 1 : 0;
    closedir(dir);
    c.processes = n;
  }
  std::string text;
  // loadavg: "0.00 0.01 0.05 2/345 6789": the count after the slash is the
  // number of threads the kernel schedules.
  if (readText("/proc/loadavg", text)) {
    size_t slash = text.find('/');
    if (slash != std::string::npos) c.threads = std::strtod(text.c_str() + slash + 1, nullptr);
  }
  if (readText("/proc/uptime", text) && !text.empty()) c.upSeconds = std::strtod(text.c_str(), nullptr);
  return c;
}

std::vector<Disk> readDisks() {
  std::vector<Disk> disks;
  std::string text;
  if (!readText("/proc/mounts", text)) return disks;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string device, mountPoint, kind;
    if (!(in >> device >> mountPoint >> kind) || virtualFileSystems().count(kind)) continue;
    mountPoint = unescapeMount(mountPoint);
    struct statvfs fs;
    if (statvfs(mountPoint.c_str(), &fs) != 0 || fs.f_blocks == 0) continue;
    Disk d;
    d.name = cleanUtf8(mountPoint);
    d.totalBytes = static_cast<double>(fs.f_blocks) * fs.f_frsize;
    d.freeBytes = static_cast<double>(fs.f_bfree) * fs.f_frsize;
    // A later mount over the same point hides the earlier one.
    auto same = std::find_if(disks.begin(), disks.end(), [&](const Disk& o) { return o.name == d.name; });
    if (same != disks.end()) *same = d; else disks.push_back(d);
  }
  return disks;
}

std::vector<ProcessEntry> listProcesses() {
  std::vector<ProcessEntry> list;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return list;
  while (struct dirent* e = readdir(dir)) {
    if (!isNumber(e->d_name)) continue;
    ProcessEntry p;
    p.pid = static_cast<uint32_t>(std::strtoul(e->d_name, nullptr, 10));
    std::vector<std::string> fields;
    if (!statFields(p.pid, p.name, fields)) continue;
    p.name = cleanUtf8(p.name);
    list.push_back(p);
  }
  closedir(dir);
  std::sort(list.begin(), list.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return list;
}

bool readProcess(uint32_t pid, ProcessUsage& out) {
  std::string name;
  std::vector<std::string> f;
  // After the name: state(0) ... utime(11) stime(12) ... num_threads(17) ... rss(21).
  if (!statFields(pid, name, f) || f.size() < 22) return false;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  if (ticks > 0) out.cpuSeconds = (std::strtod(f[11].c_str(), nullptr) + std::strtod(f[12].c_str(), nullptr)) / ticks;
  out.threads = std::strtod(f[17].c_str(), nullptr);
  out.workingSetBytes = std::strtod(f[21].c_str(), nullptr) * static_cast<double>(sysconf(_SC_PAGESIZE));
  return true;
}

ProcessorInfo readProcessorInfo() {
  ProcessorInfo info;
  std::vector<Processor> cpus;
  if (readProcessors(cpus)) info.logicalProcessors = static_cast<double>(cpus.size());
  std::string text;
  if (!readText("/proc/cpuinfo", text)) return info;
  std::istringstream lines(text);
  std::string line, physical;
  std::set<std::string> cores;
  while (std::getline(lines, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
    std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
    if (key == "model name" && !info.name) info.name = cleanUtf8(value);
    if (key == "physical id") physical = value;
    if (key == "core id") cores.insert(physical + "/" + value);
  }
  if (!cores.empty()) info.cores = static_cast<double>(cores.size());
  return info;
}

OsVersion readOsVersion() {
  OsVersion v;
  struct utsname u;
  if (uname(&u) != 0) return v;
  v.version = cleanUtf8(u.release);
  // The kernel's version text begins "#<build count>".
  if (u.version[0] == '#' && std::isdigit(static_cast<unsigned char>(u.version[1])))
    v.buildNumber = std::string(u.version + 1, std::strspn(u.version + 1, "0123456789"));
  return v;
}

std::optional<BootTime> readBootTime() {
  // btime in /proc/stat: the kernel's own boot moment, steady from one
  // reading to the next (now less the up time would wander by the time
  // between the two readings).
  std::string text;
  if (!readText("/proc/stat", text)) return std::nullopt;
  size_t at = ("\n" + text).find("\nbtime ");
  if (at == std::string::npos) return std::nullopt;
  BootTime b;
  b.utcSeconds = std::strtoll(text.c_str() + at + 6, nullptr, 10);
  const time_t when = static_cast<time_t>(b.utcSeconds);
  struct tm local;
  if (localtime_r(&when, &local) == nullptr) return std::nullopt;
  b.offsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
  return b;
}

std::optional<std::string> readComputerName() {
  struct utsname u;
  if (uname(&u) != 0) return std::nullopt;
  return splitNodeName(cleanUtf8(u.nodename)).host;
}

std::optional<std::string> readDomain() {
  struct utsname u;
  if (uname(&u) != 0) return std::nullopt;
  if (std::optional<std::string> domain = splitNodeName(cleanUtf8(u.nodename)).domain) return domain;
  std::string conf;
  if (!readText("/etc/resolv.conf", conf)) return std::nullopt;
  return resolverDomain(conf);
}

std::vector<NetInterface> readInterfaces() {
  // Two header lines, then "name: rx_bytes rx_packets rx_errs ... (8 receive
  // fields) tx_bytes tx_packets tx_errs ...".
  std::vector<NetInterface> list;
  std::string text;
  if (!readText("/proc/net/dev", text)) return list;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t start = line.find_first_not_of(' ');
    std::istringstream in(line.substr(colon + 1));
    uint64_t f[11] = {};
    int n = 0;
    while (n < 11 && in >> f[n]) ++n;
    if (n < 11) continue;
    NetInterface i;
    i.name = cleanUtf8(line.substr(start, colon - start));
    i.bytesReceived = f[0];
    i.receiveErrors = static_cast<double>(f[2]);
    i.bytesSent = f[8];
    i.sendErrors = static_cast<double>(f[10]);
    // Mbit/s; unreadable (no link, a virtual interface) or -1 while unknown.
    std::string speed;
    if (readText("/sys/class/net/" + i.name + "/speed", speed) && !speed.empty()) {
      char* end = nullptr;
      long mbits = std::strtol(speed.c_str(), &end, 10);
      if (end != speed.c_str() && mbits >= 0) i.bandwidthBits = static_cast<double>(mbits) * 1e6;
    }
    list.push_back(i);
  }
  return list;
}

// No service control manager here.
std::vector<Service> listServices() { return {}; }
bool readService(const std::string&, Service&) { return false; }

std::optional<std::string> readOsCaption() {
  std::string text;
  if (!readText("/etc/os-release", text) && !readText("/usr/lib/os-release", text)) return std::nullopt;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, 12, "PRETTY_NAME=") != 0) continue;
    std::string v = line.substr(12);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    return cleanUtf8(v);
  }
  return std::nullopt;
}

}  // namespace live
