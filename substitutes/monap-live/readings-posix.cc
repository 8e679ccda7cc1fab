// The live readings on Linux: /proc, /sys, statvfs and uname.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "substitutes/monap-live/livetext.h"
#include "substitutes/monap-live/procfs.h"
#include "substitutes/monap-live/readings.h"
#include "substitutes/monap-live/shared.h"

namespace live {
namespace {

// The whole file, read with plain read(): these files are made anew at each
// read and say nothing of their size, and a stream costs more than the
// parsing.
bool readText(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return n == 0;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
}

// "user nice system idle iowait irq softirq steal" after the "cpuN" label.
bool parseCpuLine(std::string_view rest, CpuTimes& t) {
  const std::vector<std::string_view> w = words(rest);
  uint64_t v[8] = {};
  size_t n = 0;
  for (; n < 8 && n < w.size() && !w[n].empty() && std::isdigit(static_cast<unsigned char>(w[n][0])); ++n)
    v[n] = decimal(w[n]);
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
  std::vector<int> ids;
  bool head = true;
  eachLine(text, [&](std::string_view line) {
    const std::vector<std::string_view> w = words(line);
    if (head) {
      head = false;
      for (std::string_view word : w)
        if (word.substr(0, 3) == "CPU") ids.push_back(static_cast<int>(decimal(word.substr(3))));
      for (int id : ids) sums[id] = 0;
      return;
    }
    // Lines such as "ERR:" and "MIS:" carry one system-wide count only; no
    // processor served them, so they enter no processor's sum.
    if (w.size() <= ids.size()) return;
    for (size_t col = 0; col < ids.size(); ++col)
      if (w[col + 1].find_first_not_of("0123456789") != std::string_view::npos) return;
    for (size_t col = 0; col < ids.size(); ++col) sums[ids[col]] += decimal(w[col + 1]);
  });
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

std::string statPath(uint32_t pid) { return "/proc/" + std::to_string(pid) + "/stat"; }

// File system types that hold no disk space of their own.
const std::set<std::string>& virtualFileSystems() {
  static const std::set<std::string> kinds = {
      "autofs",   "binfmt_misc", "bpf",        "cgroup",    "cgroup2",  "configfs", "debugfs", "devpts",
      "devtmpfs", "efivarfs",    "fusectl",    "hugetlbfs", "mqueue",   "nsfs",     "proc",    "pstore",
      "ramfs",    "rpc_pipefs",  "securityfs", "selinuxfs", "squashfs", "sysfs",    "tmpfs",   "tracefs"};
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

CpuReading readCpu() {
  CpuReading cpu;
  std::string text;
  if (!readText("/proc/stat", text)) return cpu;
  const std::map<int, uint64_t> irq = interruptsByCpu();
  eachLine(text, [&](std::string_view line) {
    if (line.substr(0, 4) == "cpu ") {
      CpuTimes t;
      if (!parseCpuLine(line.substr(4), t)) return;
      if (!irq.empty()) {
        uint64_t sum = 0;
        for (const auto& [id, n] : irq) sum += n;
        t.interrupts = sum;
      }
      cpu.total = t;
      return;
    }
    if (line.substr(0, 3) != "cpu" || line.size() < 4 || !std::isdigit(static_cast<unsigned char>(line[3]))) return;
    Processor p;
    p.id = static_cast<int>(decimal(line.substr(3)));
    if (!parseCpuLine(line.substr(line.find_first_not_of("0123456789", 3)), p.times)) return;
    auto found = irq.find(p.id);
    if (found != irq.end()) p.times.interrupts = found->second;
    cpu.each.push_back(p);
  });
  std::sort(cpu.each.begin(), cpu.each.end(), [](const Processor& a, const Processor& b) { return a.id < b.id; });
  return cpu;
}

// /proc/meminfo, read once for the memory and the commit of a scrape.
struct Meminfo {
  bool ok = false;
  std::string text;
};

const Meminfo& meminfo() {
  static SharedSource<Meminfo> source;
  return source.get([] {
    Meminfo m;
    m.ok = readText("/proc/meminfo", m.text);
    return m;
  });
}

Memory readMemory() {
  Memory m;
  const Meminfo& info = meminfo();
  if (!info.ok) return m;
  const std::string& text = info.text;
  m.totalBytes = meminfoBytes(text, "MemTotal");
  m.availableBytes = meminfoBytes(text, "MemAvailable");
  const std::optional<double> swapTotal = meminfoBytes(text, "SwapTotal"), swapFree = meminfoBytes(text, "SwapFree");
  if (m.totalBytes && swapTotal) m.totalVirtualBytes = *m.totalBytes + *swapTotal;
  if (m.availableBytes && swapFree) m.freeVirtualBytes = *m.availableBytes + *swapFree;
  return m;
}

Commit readCommit() {
  Commit c;
  const Meminfo& info = meminfo();
  if (!info.ok) return c;
  const std::string& text = info.text;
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
  bool head = true;
  eachLine(text, [&](std::string_view line) {
    if (head) {
      head = false;
      return;
    }
    const std::vector<std::string_view> w = words(line);
    if (w.size() < 4) return;
    files.push_back({cleanName(unescapeMount(std::string(w[0]))), static_cast<double>(decimal(w[2])) * 1024.0,
                     static_cast<double>(decimal(w[3])) * 1024.0});
  });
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
  eachLine(text, [&](std::string_view line) {
    const std::vector<std::string_view> w = words(line);
    if (w.size() < 3 || virtualFileSystems().count(std::string(w[2]))) return;
    const std::string mountPoint = unescapeMount(std::string(w[1]));
    struct statvfs fs;
    if (statvfs(mountPoint.c_str(), &fs) != 0 || fs.f_blocks == 0) return;
    Disk d;
    d.id = mountPoint;
    d.name = cleanName(mountPoint);
    d.totalBytes = static_cast<double>(fs.f_blocks) * fs.f_frsize;
    // What a user can write: the blocks kept for root are left out, as df's
    // "Available" and the engines' own agents leave them out, and as Wine
    // hands the same file system to the Win32 build.
    d.freeBytes = static_cast<double>(fs.f_bavail) * fs.f_frsize;
    // A later mount over the same point hides the earlier one.
    auto same = std::find_if(disks.begin(), disks.end(), [&](const Disk& o) { return o.id == d.id; });
    if (same != disks.end())
      *same = d;
    else
      disks.push_back(d);
  });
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
    // comm holds the name stat has in parentheses, and costs the kernel a
    // copy where stat costs it the process's figures: the listing reads
    // every process's name, and the figures of none.
    std::string name;
    if (!readText("/proc/" + std::string(e->d_name) + "/comm", name)) continue;
    if (!name.empty() && name.back() == '\n') name.pop_back();
    p.name = cleanName(name);
    list.push_back(p);
  }
  closedir(dir);
  std::sort(list.begin(), list.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return list;
}

bool readProcess(uint32_t pid, ProcessUsage& out) {
  std::string text;
  ProcStat stat;
  if (!readText(statPath(pid), text) || !parseStat(text, stat)) return false;
  out.started = stat.startTicks;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  if (ticks > 0) out.cpuSeconds = static_cast<double>(stat.userTicks + stat.systemTicks) / ticks;
  out.threads = static_cast<double>(stat.threads);
  out.workingSetBytes = static_cast<double>(stat.residentPages) * static_cast<double>(sysconf(_SC_PAGESIZE));
  return true;
}

ProcessorInfo readProcessorInfo() {
  ProcessorInfo info;
  std::string text;
  if (!readText("/proc/cpuinfo", text)) return info;
  std::string physical;
  std::set<std::string> cores;
  eachLine(text, [&](std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
    const std::string value(colon + 2 <= line.size() ? line.substr(colon + 2) : std::string_view());
    if (key == "model name" && !info.name) info.name = cleanUtf8(value);
    if (key == "physical id") physical = value;
    if (key == "core id") cores.insert(physical + "/" + value);
  });
  if (!cores.empty()) info.cores = static_cast<double>(cores.size());
  return info;
}

// The processors online, as /proc/stat has a line for each (glibc reads
// /sys/devices/system/cpu/online).
std::optional<double> readProcessorCount() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? std::optional<double>(static_cast<double>(n)) : std::nullopt;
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
  return splitNodeName(cleanName(u.nodename)).host;
}

std::optional<std::string> readDomain() {
  struct utsname u;
  if (uname(&u) != 0) return std::nullopt;
  if (std::optional<std::string> domain = splitNodeName(cleanName(u.nodename)).domain) return domain;
  std::string conf;
  if (!readText("/etc/resolv.conf", conf)) return std::nullopt;
  return resolverDomain(conf);
}

std::vector<NetInterface> readInterfaces() {
  std::string text;
  if (!readText("/proc/net/dev", text)) return {};
  std::vector<NetInterface> list = parseNetDev(text);
  for (NetInterface& i : list) {
    // Mbit/s; unreadable (no link, a virtual interface) or -1 while unknown.
    std::string speed;
    if (readText("/sys/class/net/" + i.id + "/speed", speed) && !speed.empty()) {
      char* end = nullptr;
      long mbits = std::strtol(speed.c_str(), &end, 10);
      if (end != speed.c_str() && mbits >= 0) i.bandwidthBits = static_cast<double>(mbits) * 1e6;
    }
  }
  return list;
}

// No service control manager here.
std::vector<Service> listServices() { return {}; }
bool readService(const std::string&, Service&) { return false; }

std::optional<std::string> readOsCaption() {
  std::string text;
  if (!readText("/etc/os-release", text) && !readText("/usr/lib/os-release", text)) return std::nullopt;
  std::optional<std::string> caption;
  eachLine(text, [&](std::string_view line) {
    if (caption || line.substr(0, 12) != "PRETTY_NAME=") return;
    std::string v(line.substr(12));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    caption = cleanUtf8(v);
  });
  return caption;
}

}  // namespace live
