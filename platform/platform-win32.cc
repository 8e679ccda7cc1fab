// The platform services on Win32: the real calls.
#include "platform/platform.h"
#include "platform/win32-support.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <ctime>

#include <string>

namespace platform {
namespace {

bool hasFolder(const char* name) { return strchr(name, '\\') || strchr(name, '/') || strchr(name, ':'); }

bool isFile(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folders a base name is looked up in, in order: the executable's own
// folder, the system folders, then PATH. The current directory is left out
// on purpose: a zmxmonap.dll planted there must not run inside the tool.
// SetDllDirectoryA("") alone does not do this under every loader (Wine's
// LoadLibraryA still searches the working directory), so the search is made
// here and the loader gets a full path.
std::string findLibrary(const char* name) {
  std::string file = name;
  const char* dot = strrchr(name, '.');
  if (!dot) file += ".dll";

  std::string folders[3];
  char buffer[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    std::string exe(buffer, n);
    size_t cut = exe.find_last_of("\\/");
    if (cut != std::string::npos) folders[0] = exe.substr(0, cut);
  }
  n = GetSystemDirectoryA(buffer, MAX_PATH);
  if (n > 0 && n < MAX_PATH) folders[1] = std::string(buffer, n);
  n = GetWindowsDirectoryA(buffer, MAX_PATH);
  if (n > 0 && n < MAX_PATH) folders[2] = std::string(buffer, n);
  for (const std::string& folder : folders) {
    if (!folder.empty() && isFile(folder + "\\" + file)) return folder + "\\" + file;
  }
  const char* path = getenv("PATH");
  while (path && *path) {
    const char* end = strchr(path, ';');
    std::string folder = end ? std::string(path, end - path) : std::string(path);
    if (!folder.empty() && folder != "." && isFile(folder + "\\" + file)) return folder + "\\" + file;
    path = end ? end + 1 : nullptr;
  }
  return std::string();
}

void* loadLibrary(const char* name) {
  // The standard way to take the current directory out of the search; kept
  // for loaders that honour it, the explicit search below covers the rest.
  SetDllDirectoryA("");
  std::string target = hasFolder(name) ? std::string(name) : findLibrary(name);
  if (target.empty()) return nullptr;
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA(target.c_str());
  SetErrorMode(previous);
  return module;
}

void* findSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void freeLibrary(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

void sleepMs(uint32_t ms) { Sleep(ms); }
uint32_t processId() { return GetCurrentProcessId(); }
uint32_t threadId() { return GetCurrentThreadId(); }
uint32_t lastError() { return GetLastError(); }
void initTimeZone() { _tzset(); }

char* commandLine() {
  const wchar_t* wide = GetCommandLineW();
  const DWORD flags = WC_COMPOSITECHECK | WC_DEFAULTCHAR;
  int size = WideCharToMultiByte(CP_ACP, flags, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return nullptr;
  char* text = static_cast<char*>(malloc(size));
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

char* readFileShared(const char* path, size_t* length) {
  HFILE file = _lopen(path, OF_READ | OF_SHARE_DENY_WRITE);
  if (file == HFILE_ERROR) return nullptr;
  std::string contents;
  char chunk[4096];
  for (;;) {
    UINT n = _lread(file, chunk, sizeof chunk);
    if (n == static_cast<UINT>(HFILE_ERROR)) {
      _lclose(file);
      return nullptr;
    }
    if (n == 0) break;
    contents.append(chunk, n);
  }
  _lclose(file);
  char* text = static_cast<char*>(malloc(contents.size() + 1));
  if (!text) return nullptr;
  memcpy(text, contents.data(), contents.size());
  text[contents.size()] = 0;
  if (length) *length = contents.size();
  return text;
}

bool pathExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

bool fileSize(const char* path, int64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
  *size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

// Append access alone makes each WriteFile land at the end as one piece on
// Windows, but Wine 8.0 places it at a stale end when other processes append
// meanwhile (lines overwrite each other). An exclusive lock over the whole
// range orders the writers on both: seek to the end and write under it.
bool appendToFile(const char* path, const char* bytes, size_t length) {
  ScopedHandle file(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  OVERLAPPED whole = {};
  if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) return false;
  DWORD written = 0;
  LARGE_INTEGER zero = {};
  bool ok = SetFilePointerEx(file.get(), zero, nullptr, FILE_END) &&
            WriteFile(file.get(), bytes, static_cast<DWORD>(length), &written, nullptr) && written == length;
  UnlockFileEx(file.get(), 0, MAXDWORD, MAXDWORD, &whole);
  return ok;
}

bool truncateFile(const char* path) {
  ScopedHandle file(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid();
}

bool deleteFile(const char* path) { return DeleteFileA(path) != 0; }
bool renameFile(const char* from, const char* to) { return MoveFileA(from, to) != 0; }

void* createMutex() { return CreateMutexA(nullptr, FALSE, nullptr); }
void lockMutex(void* mutex) { WaitForSingleObject(static_cast<HANDLE>(mutex), INFINITE); }
void unlockMutex(void* mutex) { ReleaseMutex(static_cast<HANDLE>(mutex)); }
bool closeMutex(void* mutex) { return CloseHandle(static_cast<HANDLE>(mutex)) != 0; }

// Standard output stays in text mode; only these bytes bypass the newline
// translation (a CompUnicode value may hold the byte 0x0A).
void writeStdoutBinary(const char* bytes, size_t length) {
  fflush(stdout);
  int fd = _fileno(stdout);
  int previous = _setmode(fd, _O_BINARY);
  fwrite(bytes, 1, length, stdout);
  fflush(stdout);
  if (previous != -1) _setmode(fd, previous);
}

int64_t now() { return _time64(nullptr); }

bool localTime(int64_t seconds, std::tm* out) {
  __time64_t t = seconds;
  const std::tm* tm = _localtime64(&t);
  if (!tm) return false;
  *out = *tm;
  return true;
}

const Services kSystem = {
    loadLibrary,   findSymbol,     freeLibrary,    sleepMs,        processId,       threadId,
    lastError,     initTimeZone,   commandLine,    moduleFileName, currentDirectory, globalAtomName,
    isDbcsLeadByte, readRegistryString, readFileShared, pathExists, fileSize,       appendToFile,
    truncateFile,  deleteFile,     renameFile,     createMutex,    lockMutex,       unlockMutex,
    closeMutex,    writeStdoutBinary, now,           localTime,
};

}  // namespace

const char* const kLineEnd = "\r\n";

Services& services() {
  static Services table = kSystem;
  return table;
}

const Services& systemServices() { return kSystem; }

}  // namespace platform
