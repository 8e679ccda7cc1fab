// The platform services on Win32: the real calls.
#include "platform/platform.h"
#include "platform/bounded-read.h"
#include "platform/win32-support.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <ctime>

namespace platform {
namespace {

bool hasFolder(const char* name) { return strchr(name, '\\') || strchr(name, '/') || strchr(name, ':'); }

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isFile(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A drive root ("X:\...") or a UNC name ("\\server\share\..."). Everything
// else ("sub", ".\", "..\x", the drive-relative "X:sub", the rooted "\x")
// is taken relative to the working directory or its drive.
bool isAbsolute(const char* folder) {
  if (((folder[0] | 0x20) >= 'a' && (folder[0] | 0x20) <= 'z') && folder[1] == ':') return isSeparator(folder[2]);
  if (!isSeparator(folder[0]) || !isSeparator(folder[1])) return false;
  const char* server = folder + 2;
  size_t serverLength = strcspn(server, "\\/");
  if (serverLength == 0 || server[serverLength] == 0) return false;
  const char* share = server + serverLength + 1;
  return *share != 0 && !isSeparator(*share);
}

// Writes folder, a separator unless it ends in one (walked by characters: a
// DBCS trail byte 0x5C ends no folder) and file into candidate; true when
// the result names an existing file.
bool probe(const char* folder, size_t folderLength, const char* file, char (&candidate)[MAX_PATH]) {
  if (folderLength == 0 || folderLength >= MAX_PATH) return false;
  memcpy(candidate, folder, folderLength);
  candidate[folderLength] = 0;
  if (afterLastSeparator(candidate) != folderLength) candidate[folderLength++] = '\\';
  size_t fileLength = strlen(file);
  if (folderLength + fileLength >= MAX_PATH) return false;
  memcpy(candidate + folderLength, file, fileLength + 1);
  return isFile(candidate);
}

// One PATH entry as Windows reads it: up to the next ';' outside double
// quotes, the quotes themselves dropped ("C:\Program Files\Agent" names
// that folder). Returns where the next entry begins, or null at the end.
const char* nextPathEntry(const char* path, char (&entry)[MAX_PATH], size_t* length) {
  size_t n = 0;
  bool quoted = false;
  bool fits = true;
  for (; *path && (quoted || *path != ';'); ++path) {
    if (*path == '"') {
      quoted = !quoted;
    } else if (n + 1 < MAX_PATH) {
      entry[n++] = *path;
    } else {
      fits = false;
    }
  }
  entry[n] = 0;
  *length = fits ? n : 0;
  return *path ? path + 1 : nullptr;
}

// The search for a base name, in order: the executable's own folder, the
// system folders, then the absolute entries of PATH. The current directory
// is left out on purpose, and with it every PATH entry relative to it: a
// zmxmonap.dll planted there must not run inside the tool (the tool may run
// elevated, started from a folder others can write). SetDllDirectoryA("")
// alone does not do this under every loader (Wine's LoadLibraryA still
// searches the working directory), so the search is made here and the
// loader gets a full path.
bool findLibrary(const char* name, char (&found)[MAX_PATH]) {
  char file[MAX_PATH];
  size_t nameLength = strlen(name);
  const char* dot = strrchr(name, '.');
  if (nameLength + 5 > MAX_PATH) return false;
  memcpy(file, name, nameLength + 1);
  if (!dot) memcpy(file + nameLength, ".dll", 5);

  char folder[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, folder, MAX_PATH);
  if (n > 0 && n < MAX_PATH && probe(folder, afterLastSeparator(folder), file, found)) return true;
  n = GetSystemDirectoryA(folder, MAX_PATH);
  if (n > 0 && n < MAX_PATH && probe(folder, n, file, found)) return true;
  n = GetWindowsDirectoryA(folder, MAX_PATH);
  if (n > 0 && n < MAX_PATH && probe(folder, n, file, found)) return true;
  for (const char* path = getenv("PATH"); path && *path;) {
    size_t length = 0;
    path = nextPathEntry(path, folder, &length);
    if (length && isAbsolute(folder) && probe(folder, length, file, found)) return true;
  }
  return false;
}

void* loadLibrary(const char* name) {
  // The standard way to take the current directory out of the search for
  // the library's own imports; kept for loaders that honour it.
  SetDllDirectoryA("");
  char found[MAX_PATH];
  const char* target = name;
  if (!hasFolder(name)) {
    if (!findLibrary(name, found)) return nullptr;
    target = found;
  }
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // With a full path, the altered search takes the library's own imports
  // (the agent's library may import other agent DLLs) from its folder
  // first; LoadLibraryA would look for them in the standard order, the
  // working directory before PATH.
  HMODULE module = LoadLibraryExA(target, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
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

char* readFileShared(const char* path, size_t limit, size_t* length) {
  HFILE file = _lopen(path, OF_READ | OF_SHARE_DENY_WRITE);
  if (file == HFILE_ERROR) return nullptr;
  char* text = readBounded(
      [file](char* buffer, size_t size) -> long {
        UINT n = _lread(file, buffer, static_cast<UINT>(size));
        return n == static_cast<UINT>(HFILE_ERROR) ? -1 : static_cast<long>(n);
      },
      limit, length);
  _lclose(file);
  return text;
}

// The run-time library's own text mode: fopen shares the file for reading
// and writing, turns CR LF into LF and ends the text at a Ctrl-Z.
char* readTextFile(const char* path, size_t limit, size_t* length) {
  FILE* file = fopen(path, "rt");
  if (!file) return nullptr;
  char* text = readBounded(
      [file](char* buffer, size_t size) -> long {
        size_t n = fread(buffer, 1, size, file);
        return n == 0 && ferror(file) ? -1 : static_cast<long>(n);
      },
      limit, length);
  fclose(file);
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
    isDbcsLeadByte, readRegistryString, readFileShared, readTextFile, pathExists, fileSize,       appendToFile,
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
