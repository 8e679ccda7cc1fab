// The live readings on Windows, from the system's own interfaces.
#include "substitutes/monap-live/readings-win32.h"

#include <lm.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

#include "substitutes/monap-live/livetext.h"
#include "substitutes/monap-live/readings.h"
#include "substitutes/monap-live/shared.h"
#include "text/ascii.h"

namespace live {
namespace {

uint64_t ticks(const FILETIME& t) { return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

// A null text is empty: a field of a record the system fills may be null.
std::string utf8(const wchar_t* text) {
  if (text == nullptr) return std::string();
  return fromUtf16(reinterpret_cast<const char16_t*>(text), std::wcslen(text));
}

std::string nameOf(const wchar_t* text) { return cleanName(utf8(text)); }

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

QuerySystemInformationFn querySystemInformation() {
  static QuerySystemInformationFn query = reinterpret_cast<QuerySystemInformationFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  return query;
}

// The records NtQuerySystemInformation gives for its class 18
// (SystemPageFileInformation), one per paging file, chained by
// NextEntryOffset (0 on the last); sizes in pages.
struct PageFileRecord {
  ULONG nextEntryOffset;
  ULONG totalSize;
  ULONG totalInUse;
  ULONG peakUsage;
  USHORT nameLength;  // bytes
  USHORT nameMaximumLength;
  const wchar_t* name;
};

DWORD processorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

bool queryProcessors(std::vector<ProcessorPerformance>& out) {
  QuerySystemInformationFn query = querySystemInformation();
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

// Asked once for the commit and the counts of a scrape: it walks every
// process (about 1 ms under Wine).
bool performanceInfo(PERFORMANCE_INFORMATION& info) {
  struct Answer {
    bool ok = false;
    PERFORMANCE_INFORMATION info;
  };
  static SharedSource<Answer> source;
  const Answer& a = source.get([] {
    Answer r;
    r.info.cb = sizeof r.info;
    r.ok = GetPerformanceInfo(&r.info, sizeof r.info) != 0;
    return r;
  });
  info = a.info;
  return a.ok;
}

// A function of a system DLL that only some values need, loaded at the
// first such value from the system folder alone. Imported, IPHLPAPI and
// NETAPI32 (with the nsi, dnsapi, rpcrt4 and ws2_32 they bring in) cost every
// load of this library some 6 ms under Wine, ADVAPI32 some 3, and each would
// first be probed in every folder of the caller's search. The DLL stays
// loaded for the rest of the process, so the address stays good.
template <typename Fn>
Fn systemFunction(const wchar_t* dll, const char* name) {
  HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

struct IpHelper {
  decltype(&GetIfTable2) getIfTable2 = systemFunction<decltype(&GetIfTable2)>(L"iphlpapi.dll", "GetIfTable2");
  decltype(&FreeMibTable) freeMibTable = systemFunction<decltype(&FreeMibTable)>(L"iphlpapi.dll", "FreeMibTable");
};

// The registry reads come from kernel32 where it has them (it does since
// Windows 7, as the tool takes them), else from ADVAPI32: a value that reads
// no registry and no service then loads no ADVAPI32 (nor the sechost and
// ucrtbase it brings in under Wine).
template <typename Fn>
Fn kernelFunction(const char* name) {
  if (FARPROC f = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name))
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(f));
  return systemFunction<Fn>(L"advapi32.dll", name);
}

struct Registry {
  decltype(&RegOpenKeyExW) openKey = kernelFunction<decltype(&RegOpenKeyExW)>("RegOpenKeyExW");
  decltype(&RegQueryValueExW) queryValue = kernelFunction<decltype(&RegQueryValueExW)>("RegQueryValueExW");
  decltype(&RegCloseKey) closeKey = kernelFunction<decltype(&RegCloseKey)>("RegCloseKey");
  bool ok() const { return openKey != nullptr && queryValue != nullptr && closeKey != nullptr; }
};

// The service manager's calls, from ADVAPI32, at the first service value.
template <typename Fn>
Fn advapi(const char* name) {
  return systemFunction<Fn>(L"advapi32.dll", name);
}

struct ServiceApi {
  decltype(&OpenSCManagerW) openManager = advapi<decltype(&OpenSCManagerW)>("OpenSCManagerW");
  decltype(&CloseServiceHandle) close = advapi<decltype(&CloseServiceHandle)>("CloseServiceHandle");
  decltype(&EnumServicesStatusExW) enumerate = advapi<decltype(&EnumServicesStatusExW)>("EnumServicesStatusExW");
  decltype(&OpenServiceW) open = advapi<decltype(&OpenServiceW)>("OpenServiceW");
  decltype(&QueryServiceStatusEx) queryStatus = advapi<decltype(&QueryServiceStatusEx)>("QueryServiceStatusEx");
  decltype(&QueryServiceConfigW) queryConfig = advapi<decltype(&QueryServiceConfigW)>("QueryServiceConfigW");
  decltype(&GetServiceKeyNameW) keyName = advapi<decltype(&GetServiceKeyNameW)>("GetServiceKeyNameW");
  bool ok() const {
    return openManager != nullptr && close != nullptr && enumerate != nullptr && open != nullptr &&
           queryStatus != nullptr && queryConfig != nullptr && keyName != nullptr;
  }
};

const ServiceApi& serviceApi() {
  static const ServiceApi api;
  return api;
}

struct NetApi {
  decltype(&NetGetJoinInformation) getJoinInformation =
      systemFunction<decltype(&NetGetJoinInformation)>(L"netapi32.dll", "NetGetJoinInformation");
  decltype(&NetApiBufferFree) bufferFree =
      systemFunction<decltype(&NetApiBufferFree)>(L"netapi32.dll", "NetApiBufferFree");
};

bool registryString(const wchar_t* key, const wchar_t* value, std::string& out) {
  static const Registry registry;
  HKEY k;
  if (!registry.ok() || registry.openKey(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  wchar_t buffer[512];
  DWORD type = 0, size = sizeof buffer - sizeof(wchar_t);
  LONG rc = registry.queryValue(k, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  registry.closeKey(k);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
  buffer[size / sizeof(wchar_t)] = 0;
  out = utf8(buffer);
  return true;
}

std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

struct ServiceManager {
  SC_HANDLE handle;
  explicit ServiceManager(DWORD access)
      : handle(serviceApi().ok() ? serviceApi().openManager(nullptr, nullptr, access) : nullptr) {}
  ~ServiceManager() {
    if (handle != nullptr) serviceApi().close(handle);
  }
};

const char* stateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED:
      return "Stopped";
    case SERVICE_START_PENDING:
      return "Start Pending";
    case SERVICE_STOP_PENDING:
      return "Stop Pending";
    case SERVICE_RUNNING:
      return "Running";
    case SERVICE_CONTINUE_PENDING:
      return "Continue Pending";
    case SERVICE_PAUSE_PENDING:
      return "Pause Pending";
    case SERVICE_PAUSED:
      return "Paused";
    default:
      return "Unknown";
  }
}

const char* startModeName(DWORD start) {
  switch (start) {
    case SERVICE_BOOT_START:
      return "Boot";
    case SERVICE_SYSTEM_START:
      return "System";
    case SERVICE_AUTO_START:
      return "Auto";
    case SERVICE_DEMAND_START:
      return "Manual";
    case SERVICE_DISABLED:
      return "Disabled";
    default:
      return "Unknown";
  }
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

CpuReading readCpu() {
  CpuReading cpu;
  std::vector<ProcessorPerformance> all;
  const bool each = queryProcessors(all);
  const bool interrupts = each && countsInterrupts(all);
  FILETIME idle, kernel, user;
  if (GetSystemTimes(&idle, &kernel, &user)) {
    CpuTimes t;
    t.idle = ticks(idle);
    t.user = ticks(user);
    t.privileged = ticks(kernel) - ticks(idle);
    t.total = ticks(kernel) + ticks(user);
    if (interrupts) {
      uint64_t sum = 0;
      for (const ProcessorPerformance& p : all) sum += p.interruptCount;
      t.interrupts = sum;
    }
    cpu.total = t;
  }
  for (size_t i = 0; each && i < all.size(); ++i) {
    const ProcessorPerformance& p = all[i];
    Processor c;
    c.id = static_cast<int>(i);
    c.times.idle = static_cast<uint64_t>(p.idleTime.QuadPart);
    c.times.user = static_cast<uint64_t>(p.userTime.QuadPart);
    c.times.privileged = static_cast<uint64_t>(p.kernelTime.QuadPart - p.idleTime.QuadPart);
    c.times.total = static_cast<uint64_t>(p.kernelTime.QuadPart + p.userTime.QuadPart);
    if (interrupts) c.times.interrupts = p.interruptCount;
    cpu.each.push_back(c);
  }
  return cpu;
}

Memory readMemory() {
  Memory m;
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) {
    m.totalBytes = static_cast<double>(status.ullTotalPhys);
    m.availableBytes = static_cast<double>(status.ullAvailPhys);
    // "Page file" here is the commit limit: physical memory and paging files.
    m.totalVirtualBytes = static_cast<double>(status.ullTotalPageFile);
    m.freeVirtualBytes = static_cast<double>(status.ullAvailPageFile);
  }
  return m;
}

Commit readCommit() {
  Commit c;
  PERFORMANCE_INFORMATION info;
  if (!performanceInfo(info)) return c;
  c.committedBytes = static_cast<double>(info.CommitTotal) * info.PageSize;
  c.limitBytes = static_cast<double>(info.CommitLimit) * info.PageSize;
  return c;
}

std::vector<PagingFile> readPagingFiles() {
  std::vector<PagingFile> files;
  QuerySystemInformationFn query = querySystemInformation();
  if (query == nullptr) return files;
  // The records name their files inside the same buffer; it grows until
  // the answer fits (STATUS_INFO_LENGTH_MISMATCH before that).
  std::vector<unsigned char> buffer(4096);
  ULONG got = 0;
  LONG rc;
  while ((rc = query(18, buffer.data(), static_cast<ULONG>(buffer.size()), &got)) == static_cast<LONG>(0xC0000004) &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  // A system that does not answer this class (Wine) reports no paging file.
  if (rc != 0 || got < sizeof(PageFileRecord)) return files;
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  const double page = si.dwPageSize;
  for (size_t at = 0; at + sizeof(PageFileRecord) <= got;) {
    PageFileRecord r;
    std::memcpy(&r, buffer.data() + at, sizeof r);
    PagingFile f;
    if (r.name != nullptr) f.name = fromUtf16(reinterpret_cast<const char16_t*>(r.name), r.nameLength / 2);
    f.totalBytes = r.totalSize * page;
    f.usedBytes = r.totalInUse * page;
    files.push_back(f);
    if (r.nextEntryOffset == 0) break;
    at += r.nextEntryOffset;
  }
  return files;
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
    d.name = nameOf(root);
    if (!d.name.empty() && d.name.back() == '\\') d.name.pop_back();
    d.id = d.name;
    if (GetDiskFreeSpaceExW(root, &available, &total, &free)) {
      // What the caller can write (a quota may hold back the rest).
      d.freeBytes = static_cast<double>(available.QuadPart);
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
    p.name = nameOf(e.szExeFile);
    if (p.name.size() > 4 && ascii::equalsIgnoringCase(p.name.substr(p.name.size() - 4), ".exe"))
      p.name.resize(p.name.size() - 4);
    list.push_back(p);
    return true;
  });
  // In the order of their ids, as the names of one program are numbered.
  std::sort(list.begin(), list.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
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
  if (GetProcessTimes(process, &created, &exited, &kernel, &user)) {
    out.started = ticks(created);
    out.cpuSeconds = static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
  }
  PROCESS_MEMORY_COUNTERS memory;
  if (GetProcessMemoryInfo(process, &memory, sizeof memory))
    out.workingSetBytes = static_cast<double>(memory.WorkingSetSize);
  CloseHandle(process);
  return true;
}

ProcessorInfo readProcessorInfo() {
  ProcessorInfo info;
  std::string name;
  if (registryString(L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", L"ProcessorNameString", name))
    info.name = trimmed(name);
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

std::optional<double> readProcessorCount() { return processorCount(); }

// The caption the system's management interface shows: the product name
// with the maker's name in front.
std::optional<std::string> readOsCaption() {
  std::string product;
  if (!registryString(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName", product)) return std::nullopt;
  product = trimmed(product);
  if (product.compare(0, 10, "Microsoft ") != 0) product = "Microsoft " + product;
  return product;
}

OsVersion readOsVersion() {
  // RtlGetVersion tells the version the system has; GetVersionEx would tell
  // the one the program's manifest asks for.
  typedef LONG(WINAPI * GetVersionFn)(OSVERSIONINFOW*);
  static GetVersionFn get = reinterpret_cast<GetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion")));
  OsVersion v;
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof info;
  if (get == nullptr || get(&info) != 0) return v;
  v.buildNumber = std::to_string(info.dwBuildNumber);
  v.version = std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." + *v.buildNumber;
  return v;
}

std::optional<BootTime> readBootTime() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // 100 ns units since 1601; rounded to the second, so that two readings
  // (the tick count moves in steps of a timer tick) agree.
  const int64_t up = static_cast<int64_t>(GetTickCount64()) * 10000;
  const int64_t boot = static_cast<int64_t>(ticks(now)) - up;
  BootTime b;
  b.utcSeconds = (boot + 5000000) / 10000000 - 11644473600LL;
  FILETIME utc, local;
  const uint64_t at = static_cast<uint64_t>(b.utcSeconds + 11644473600LL) * 10000000;
  utc.dwLowDateTime = static_cast<DWORD>(at);
  utc.dwHighDateTime = static_cast<DWORD>(at >> 32);
  SYSTEMTIME utcParts, localParts;
  if (!FileTimeToSystemTime(&utc, &utcParts) || !SystemTimeToTzSpecificLocalTime(nullptr, &utcParts, &localParts) ||
      !SystemTimeToFileTime(&localParts, &local))
    return std::nullopt;
  b.offsetMinutes = static_cast<int>((static_cast<int64_t>(ticks(local)) - static_cast<int64_t>(at)) / 600000000);
  return b;
}

std::optional<std::string> readComputerName() {
  wchar_t buffer[256];
  DWORD size = sizeof buffer / sizeof buffer[0];
  if (GetComputerNameExW(ComputerNameNetBIOS, buffer, &size) && size > 0) return nameOf(buffer);
  return std::nullopt;
}

std::optional<std::string> readDomain() {
  wchar_t buffer[256];
  DWORD size = sizeof buffer / sizeof buffer[0];
  if (GetComputerNameExW(ComputerNameDnsDomain, buffer, &size) && size > 0) return utf8(buffer);
  // In no domain: the workgroup it belongs to.
  static const NetApi net;
  if (net.getJoinInformation == nullptr || net.bufferFree == nullptr) return std::nullopt;
  LPWSTR joined = nullptr;
  NETSETUP_JOIN_STATUS status = NetSetupUnknownStatus;
  std::optional<std::string> group;
  if (net.getJoinInformation(nullptr, &joined, &status) == NERR_Success && joined != nullptr) {
    if (*joined != 0) group = utf8(joined);
    net.bufferFree(joined);
  }
  return group;
}

NetInterface interfaceOf(const MIB_IF_ROW2& row) {
  NetInterface i;
  i.name = nameOf(row.Alias);
  i.id = std::to_string(row.InterfaceLuid.Value);
  i.bytesReceived = row.InOctets;
  i.bytesSent = row.OutOctets;
  i.receiveErrors = static_cast<double>(row.InErrors);
  i.sendErrors = static_cast<double>(row.OutErrors);
  // All bits set: the link speed is not known.
  if (row.TransmitLinkSpeed != ~0ULL) i.bandwidthBits = static_cast<double>(row.TransmitLinkSpeed);
  return i;
}

std::vector<NetInterface> readInterfaces() {
  std::vector<NetInterface> list;
  static const IpHelper ip;
  if (ip.getIfTable2 == nullptr || ip.freeMibTable == nullptr) return list;
  PMIB_IF_TABLE2 table = nullptr;
  if (ip.getIfTable2(&table) != NO_ERROR || table == nullptr) return list;
  for (ULONG k = 0; k < table->NumEntries; ++k) {
    const MIB_IF_ROW2& row = table->Table[k];
    // A filter driver's row repeats the counters of the interface below it.
    if (row.InterfaceAndOperStatusFlags.FilterInterface) continue;
    NetInterface i = interfaceOf(row);
    if (i.name.empty()) continue;
    bool seen = false;
    for (const NetInterface& o : list) seen = seen || o.name == i.name;
    if (!seen) list.push_back(i);
  }
  ip.freeMibTable(table);
  return list;
}

std::vector<Service> listServices() {
  std::vector<Service> list;
  ServiceManager manager(SC_MANAGER_ENUMERATE_SERVICE);
  if (manager.handle == nullptr) return list;
  std::vector<unsigned char> buffer;
  DWORD needed = 0, count = 0, resume = 0;
  // Win32 services only: drivers are another class.
  for (;;) {
    BOOL ok =
        serviceApi().enumerate(manager.handle, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, buffer.data(),
                               static_cast<DWORD>(buffer.size()), &needed, &count, &resume, nullptr);
    const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
    for (DWORD k = 0; k < count; ++k) {
      Service s;
      s.id = utf8(entries[k].lpServiceName);
      s.name = cleanName(s.id);
      s.displayName = nameOf(entries[k].lpDisplayName);
      s.state = stateName(entries[k].ServiceStatusProcess.dwCurrentState);
      s.processId = entries[k].ServiceStatusProcess.dwProcessId;
      list.push_back(s);
    }
    if (ok) break;
    if (GetLastError() != ERROR_MORE_DATA || needed == 0) break;
    buffer.assign(needed + buffer.size(), 0);
  }
  return list;
}

bool readService(const std::string& id, Service& out) {
  ServiceManager manager(SC_MANAGER_CONNECT);
  if (manager.handle == nullptr) return false;
  const std::u16string wide = toUtf16(id);
  const ServiceApi& api = serviceApi();
  SC_HANDLE service = api.open(manager.handle, reinterpret_cast<const wchar_t*>(wide.c_str()),
                               SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG);
  if (service == nullptr) return false;
  out = Service();
  out.id = id;
  SERVICE_STATUS_PROCESS status;
  DWORD needed = 0;
  if (api.queryStatus(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status, &needed)) {
    out.state = stateName(status.dwCurrentState);
    out.processId = status.dwProcessId;
  }
  api.queryConfig(service, nullptr, 0, &needed);
  if (needed > 0) {
    std::vector<unsigned char> config(needed);
    auto* c = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config.data());
    if (api.queryConfig(service, c, needed, &needed)) {
      out.startMode = startModeName(c->dwStartType);
      if (c->lpDisplayName != nullptr) {
        out.displayName = nameOf(c->lpDisplayName);
        // The key name as the system spells it: OpenService takes any case.
        wchar_t key[257];
        DWORD length = sizeof key / sizeof key[0];
        if (api.keyName(manager.handle, c->lpDisplayName, key, &length) &&
            lstrcmpiW(key, reinterpret_cast<const wchar_t*>(wide.c_str())) == 0)
          out.id = utf8(key);
      }
    }
  }
  api.close(service);
  out.name = cleanName(out.id);
  return true;
}

}  // namespace live
