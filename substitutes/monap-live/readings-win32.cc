// The live readings on Windows, from the system's own interfaces.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cwchar>
#include <string>

#include "substitutes/monap-live/livetext.h"
#include "substitutes/monap-live/readings.h"
#include "text/ascii.h"

namespace live {
namespace {

uint64_t ticks(const FILETIME& t) { return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

std::string utf8(const wchar_t* text) {
  return fromUtf16(reinterpret_cast<const char16_t*>(text), std::wcslen(text));
}

// The record NtQuerySystemInformation gives per processor for its class 8
// (SystemProcessorPerformanceInformation); KernelTime includes IdleTime.
struct ProcessorPerformance {
  LARGE_INTEGER idleTime;
  LARGE_INTEGER kernelTime;
  LARGE_INTEGER userTime;
  LARGE_INTEGER dpcTime;
  LARGE_INTEGER interruptTime;
  ULONG interruptCount;
};
static_assert(sizeof(ProcessorPerformance) == 48, "layout of the system's record");

typedef LONG(WINAPI* QuerySystemInformationFn)(ULONG, PVOID, ULONG, PULONG);

DWORD processorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

bool queryProcessors(std::vector<ProcessorPerformance>& out) {
  static QuerySystemInformationFn query = reinterpret_cast<QuerySystemInformationFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return false;
  out.assign(processorCount(), ProcessorPerformance());
  ULONG size = static_cast<ULONG>(out.size() * sizeof(ProcessorPerformance)), got = 0;
  if (query(8, out.data(), size, &got) != 0) return false;
  out.resize(got / sizeof(ProcessorPerformance));
  return !out.empty();
}

// A system that does not count interrupts reports 0 for every processor; a
// running machine always has served some, so all-zero means "not counted".
bool countsInterrupts(const std::vector<ProcessorPerformance>& all) {
  for (const ProcessorPerformance& p : all)
    if (p.interruptCount != 0) return true;
  return false;
}

bool performanceInfo(PERFORMANCE_INFORMATION& info) {
  info.cb = sizeof info;
  return GetPerformanceInfo(&info, sizeof info) != 0;
}

bool registryString(const wchar_t* key, const wchar_t* value, std::string& out) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  wchar_t buffer[512];
  DWORD type = 0, size = sizeof buffer - sizeof(wchar_t);
  LONG rc = RegQueryValueExW(k, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
  buffer[size / sizeof(wchar_t)] = 0;
  out = utf8(buffer);
  return true;
}

std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Walks the process snapshot; visit returns false to stop.
template <typename Visit>
void eachProcess(Visit visit) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W e;
  e.dwSize = sizeof e;
  for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e))
    if (!visit(e)) break;
  CloseHandle(snap);
}

}  // namespace

bool readSystemTimes(CpuTimes& out) {
  FILETIME idle, kernel, user;
  if (!GetSystemTimes(&idle, &kernel, &user)) return false;
  out.idle = ticks(idle);
  out.user = ticks(user);
  out.privileged = ticks(kernel) - ticks(idle);
  out.total = ticks(kernel) + ticks(user);
  std::vector<ProcessorPerformance> all;
  if (queryProcessors(all) && countsInterrupts(all)) {
    uint64_t sum = 0;
    for (const ProcessorPerformance& p : all) sum += p.interruptCount;
    out.interrupts = sum;
  }
  return true;
}

bool readProcessors(std::vector<Processor>& out) {
  out.clear();
  std::vector<ProcessorPerformance> all;
  if (!queryProcessors(all)) return false;
  const bool interrupts = countsInterrupts(all);
  for (size_t i = 0; i < all.size(); ++i) {
    const ProcessorPerformance& p = all[i];
    Processor cpu;
    cpu.id = static_cast<int>(i);
    cpu.times.idle = static_cast<uint64_t>(p.idleTime.QuadPart);
    cpu.times.user = static_cast<uint64_t>(p.userTime.QuadPart);
    cpu.times.privileged = static_cast<uint64_t>(p.kernelTime.QuadPart - p.idleTime.QuadPart);
    cpu.times.total = static_cast<uint64_t>(p.kernelTime.QuadPart + p.userTime.QuadPart);
    if (interrupts) cpu.times.interrupts = p.interruptCount;
    out.push_back(cpu);
  }
  return true;
}

Memory readMemory() {
  Memory m;
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) {
    m.totalBytes = static_cast<double>(status.ullTotalPhys);
    m.availableBytes = static_cast<double>(status.ullAvailPhys);
  }
  return m;
}

std::optional<double> readCommittedBytes() {
  PERFORMANCE_INFORMATION info;
  if (!performanceInfo(info)) return std::nullopt;
  return static_cast<double>(info.CommitTotal) * info.PageSize;
}

SystemCounts readSystemCounts() {
  SystemCounts c;
  PERFORMANCE_INFORMATION info;
  if (performanceInfo(info)) {
    c.processes = info.ProcessCount;
    c.threads = info.ThreadCount;
  }
  c.upSeconds = static_cast<double>(GetTickCount64()) / 1000.0;
  return c;
}

std::vector<Disk> readDisks() {
  std::vector<Disk> disks;
  wchar_t roots[512];
  DWORD n = GetLogicalDriveStringsW(sizeof roots / sizeof roots[0], roots);
  if (n == 0 || n >= sizeof roots / sizeof roots[0]) return disks;
  for (const wchar_t* root = roots; *root != 0; root += std::wcslen(root) + 1) {
    if (GetDriveTypeW(root) != DRIVE_FIXED) continue;
    ULARGE_INTEGER available, total, free;
    Disk d;
    d.name = utf8(root);
    if (!d.name.empty() && d.name.back() == '\\') d.name.pop_back();
    if (GetDiskFreeSpaceExW(root, &available, &total, &free)) {
      d.freeBytes = static_cast<double>(free.QuadPart);
      d.totalBytes = static_cast<double>(total.QuadPart);
    }
    disks.push_back(d);
  }
  return disks;
}

std::vector<ProcessEntry> listProcesses() {
  std::vector<ProcessEntry> list;
  eachProcess([&](const PROCESSENTRY32W& e) {
    // Id 0 is the idle pseudo-process, not a program.
    if (e.th32ProcessID == 0) return true;
    ProcessEntry p;
    p.pid = e.th32ProcessID;
    p.name = utf8(e.szExeFile);
    if (p.name.size() > 4 && ascii::equalsIgnoringCase(p.name.substr(p.name.size() - 4), ".exe")) p.name.resize(p.name.size() - 4);
    list.push_back(p);
    return true;
  });
  return list;
}

bool readProcess(uint32_t pid, ProcessUsage& out) {
  bool found = false;
  eachProcess([&](const PROCESSENTRY32W& e) {
    if (e.th32ProcessID != pid) return true;
    found = true;
    out.threads = e.cntThreads;
    return false;
  });
  if (!found) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (process == nullptr) process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (process == nullptr) return true;
  FILETIME created, exited, kernel, user;
  if (GetProcessTimes(process, &created, &exited, &kernel, &user))
    out.cpuSeconds = static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
  PROCESS_MEMORY_COUNTERS memory;
  if (GetProcessMemoryInfo(process, &memory, sizeof memory)) out.workingSetBytes = static_cast<double>(memory.WorkingSetSize);
  CloseHandle(process);
  return true;
}

ProcessorInfo readProcessorInfo() {
  ProcessorInfo info;
  std::string name;
  if (registryString(L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", L"ProcessorNameString", name))
    info.name = trimmed(name);
  std::vector<Processor> cpus;
  info.logicalProcessors = readProcessors(cpus) ? static_cast<double>(cpus.size()) : processorCount();
  DWORD size = 0;
  GetLogicalProcessorInformation(nullptr, &size);
  if (size > 0) {
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> all(size / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    if (GetLogicalProcessorInformation(all.data(), &size)) {
      double cores = 0;
      for (size_t i = 0; i < size / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION); ++i)
        if (all[i].Relationship == RelationProcessorCore) ++cores;
      if (cores > 0) info.cores = cores;
    }
  }
  return info;
}

// The caption the system's management interface shows: the product name
// with the maker's name in front.
std::optional<std::string> readOsCaption() {
  std::string product;
  if (!registryString(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName", product)) return std::nullopt;
  product = trimmed(product);
  if (product.compare(0, 10, "Microsoft ") != 0) product = "Microsoft " + product;
  return product;
}

}  // namespace live
