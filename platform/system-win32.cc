// The process and the system's settings on Win32: ids, sleeping, the
// command line, the executable's and the working folder, global atoms, the
// ANSI code page's lead bytes and the registry.
#include "platform/memory.h"
#include "platform/os.h"
#include "platform/support-win32.h"

#include <stdlib.h>
#include <string.h>

namespace platform {
namespace os {

void sleepMs(uint32_t ms) { Sleep(ms); }
uint32_t processId() { return GetCurrentProcessId(); }
uint32_t threadId() { return GetCurrentThreadId(); }
uint32_t lastError() { return GetLastError(); }

// Windows has no limit on the size of files a process may write; under
// Wine on Linux the process is a Linux one, and a write past ulimit -f
// raises SIGXFSZ, which ends it before the tool could print its result or
// say that the write failed. No Win32 call reaches a Linux signal, so the
// disposition is set by Linux's own system call (signal, 48 on i386), made
// only when Wine says that its host is Linux: anywhere else the instruction
// would fault. Ignored, the write fails (a full disk to the program) and
// takes the way of every other failed write.
namespace {
using HostVersion = void(CDECL*)(const char** sysname, const char** release);
__attribute__((constructor(101))) void ignoreFileSizeSignal() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  auto host = reinterpret_cast<HostVersion>(
      ntdll ? reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_host_version")) : nullptr);
  const char* sysname = nullptr;
  const char* release = nullptr;
  if (host) host(&sysname, &release);
  if (!sysname || strcmp(sysname, "Linux") != 0) return;
  const long kSignal = 48, kSigxfsz = 25, kSigIgn = 1;
  long previous;
  __asm__ volatile("int $0x80" : "=a"(previous) : "a"(kSignal), "b"(kSigxfsz), "c"(kSigIgn) : "memory");
}
}  // namespace

char* commandLine() {
  const wchar_t* wide = GetCommandLineW();
  const DWORD flags = WC_COMPOSITECHECK | WC_DEFAULTCHAR;
  int size = WideCharToMultiByte(CP_ACP, flags, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return nullptr;
  char* text = static_cast<char*>(allocate(size));
  if (!text) return nullptr;
  if (WideCharToMultiByte(CP_ACP, flags, wide, -1, text, size, nullptr, nullptr) <= 0) {
    free(text);
    return nullptr;
  }
  return text;
}

bool moduleFileName(char* buffer, size_t size) {
  if (size == 0) return false;
  DWORD n = GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(size));
  buffer[size - 1] = 0;
  return n > 0 && n < size;
}

bool currentDirectory(char* buffer, size_t size) {
  if (size == 0) return false;
  DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(size), buffer);
  if (n == 0 || n >= size) {
    buffer[0] = 0;
    return false;
  }
  return true;
}

bool globalAtomName(uint16_t atom, char* buffer, size_t size) {
  if (size == 0) return false;
  UINT n = GlobalGetAtomNameA(atom, buffer, static_cast<int>(size));
  buffer[n < size ? n : size - 1] = 0;
  return n > 0;
}

bool isDbcsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

// The ANSI code pages give 0x80-0x9F to characters (1252's euro sign and
// quotes) or to lead bytes (932); only UTF-8 as the ANSI code page carries
// the C1 controls.
C1Controls c1Controls() { return GetACP() == CP_UTF8 ? C1Controls::kUtf8 : C1Controls::kNone; }

namespace {

// The tool's three registry calls, taken from kernel32, which every process
// has loaded: Windows 7 and later, and Wine, export them there. Imported
// from advapi32 they loaded advapi32 into every start, and under Wine
// sechost and ucrtbase with it: 2 ms of a 30 ms run. A kernel32 without
// them has them from the system folder's advapi32.
struct RegistryCalls {
  decltype(&RegOpenKeyExA) openKey;
  decltype(&RegQueryValueExA) queryValue;
  decltype(&RegCloseKey) closeKey;

  bool takeFrom(HMODULE module) {
    if (!module) return false;
    openKey = reinterpret_cast<decltype(openKey)>(reinterpret_cast<void*>(GetProcAddress(module, "RegOpenKeyExA")));
    queryValue =
        reinterpret_cast<decltype(queryValue)>(reinterpret_cast<void*>(GetProcAddress(module, "RegQueryValueExA")));
    closeKey = reinterpret_cast<decltype(closeKey)>(reinterpret_cast<void*>(GetProcAddress(module, "RegCloseKey")));
    return openKey && queryValue && closeKey;
  }
};

HMODULE systemAdvapi32() {
  char path[MAX_PATH];
  const char file[] = "\\advapi32.dll";
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  if (n == 0 || n + sizeof file > MAX_PATH) return nullptr;
  memcpy(path + n, file, sizeof file);
  return LoadLibraryA(path);
}

const RegistryCalls* registryCalls() {
  static RegistryCalls calls = {};
  static const bool found = calls.takeFrom(GetModuleHandleA("kernel32.dll")) || calls.takeFrom(systemAdvapi32());
  return found ? &calls : nullptr;
}

}  // namespace

bool readRegistryString(const char* key, const char* value, char* buffer, size_t size) {
  if (size == 0) return false;
  buffer[0] = 0;
  const RegistryCalls* reg = registryCalls();
  HKEY opened = nullptr;
  if (!reg || reg->openKey(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD bytes = static_cast<DWORD>(size);
  LONG rc = reg->queryValue(opened, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
  reg->closeKey(opened);
  if (rc != ERROR_SUCCESS || type != REG_SZ) {
    buffer[0] = 0;
    return false;
  }
  // A REG_SZ value need not carry its terminator; one that fills the buffer
  // without it does not fit.
  if (bytes > 0 && buffer[bytes - 1] == 0) return true;
  if (bytes < size) {
    buffer[bytes] = 0;
    return true;
  }
  buffer[0] = 0;
  return false;
}

}  // namespace os
}  // namespace platform
