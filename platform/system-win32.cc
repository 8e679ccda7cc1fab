// The process and the system's settings on Win32: ids, sleeping, the
// command line, the executable's and the working folder, global atoms, the
// ANSI code page's lead bytes and the registry.
#include "platform/memory.h"
#include "platform/os.h"
#include "platform/support-win32.h"

#include <stdlib.h>

namespace platform {
namespace os {

void sleepMs(uint32_t ms) { Sleep(ms); }
uint32_t processId() { return GetCurrentProcessId(); }
uint32_t threadId() { return GetCurrentThreadId(); }
uint32_t lastError() { return GetLastError(); }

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

bool readRegistryString(const char* key, const char* value, char* buffer, size_t size) {
  if (size == 0) return false;
  buffer[0] = 0;
  ScopedKey opened;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, opened.receive()) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD bytes = static_cast<DWORD>(size);
  LONG rc = RegQueryValueExA(opened.get(), value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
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
