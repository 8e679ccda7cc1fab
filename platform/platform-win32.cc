// The platform services on Win32: the real calls.
#include "platform/os.h"
#include "platform/bounded_read.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/support-win32.h"

#include <winternl.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <ctime>

#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace os {
namespace {

bool hasFolder(const char* name) { return strchr(name, '\\') || strchr(name, '/') || strchr(name, ':'); }

bool isFile(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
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

// One PATH entry: up to the next ';' outside double quotes, the quotes
// themselves dropped ("C:\Program Files\Agent" names that folder, and so
// does "C:\Agent;1" with its ';'). A double quote cannot be part of a
// Windows file name, so a quoted entry can only mean the folder between the
// quotes. Returns where the next entry begins, or null at the end.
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

// Hands each full entry of PATH (a drive root or a UNC name, see
// isFullPath), in order, to visit(folder, length) until visit returns true;
// true then. Entries relative to the working directory, and entries too long
// for a path, are never handed out.
template <class Visit>
bool forEachFullPathEntry(Visit visit) {
  char folder[MAX_PATH];
  for (const char* path = getenv("PATH"); path && *path;) {
    size_t length = 0;
    path = nextPathEntry(path, folder, &length);
    if (length && isFullPath(folder) && visit(folder, length)) return true;
  }
  return false;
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
  return forEachFullPathEntry(
      [&](const char* entry, size_t length) { return probe(entry, length, file, found); });
}

}  // namespace

namespace {

// Sets the error mode for its lifetime and puts back the one it found.
class ScopedErrorMode {
 public:
  explicit ScopedErrorMode(UINT mode) : previous_(SetErrorMode(mode)) {}
  ~ScopedErrorMode() { SetErrorMode(previous_); }
  ScopedErrorMode(const ScopedErrorMode&) = delete;
  ScopedErrorMode& operator=(const ScopedErrorMode&) = delete;

 private:
  UINT previous_;
};

// Wine's loader joins the folders of its search into one text separated by
// ';' (seen in its LdrGetDllPath), so a folder whose name holds a ';' would
// be searched as two, the part behind the ';' relative to the working
// directory ("C:\agent;2" as C:\agent and 2). No such folder is handed to
// the loader's search.
bool searchable(const char* folder) { return strchr(folder, ';') == nullptr; }

// The folders the library's own imports may come from beside its own folder
// and the system folder: the full entries of PATH, the ones findLibrary
// searches too (but for those searchable() refuses), each added with
// AddDllDirectory for as long as this object lives. Kernel32 has these calls from Windows 8 on (Windows 7 with update
// KB2533623); without them, ready() is false.
class ImportFolders {
 public:
  ImportFolders() {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    add_ = reinterpret_cast<Add>(reinterpret_cast<void*>(GetProcAddress(kernel, "AddDllDirectory")));
    remove_ = reinterpret_cast<Remove>(reinterpret_cast<void*>(GetProcAddress(kernel, "RemoveDllDirectory")));
    if (!ready()) return;
    const char* path = getenv("PATH");
    size_t entries = 1;
    for (const char* p = path; p && *p; ++p) entries += *p == ';';
    cookies_ = static_cast<void**>(allocate(entries * sizeof(void*)));
    if (!cookies_) return;
    wchar_t wide[MAX_PATH];
    forEachFullPathEntry([&](const char* folder, size_t) {
      if (searchable(folder) && MultiByteToWideChar(CP_ACP, 0, folder, -1, wide, MAX_PATH) > 0) {
        if (void* cookie = add_(wide)) cookies_[count_++] = cookie;
      }
      return count_ == entries;
    });
  }
  ~ImportFolders() {
    for (size_t i = 0; i < count_; ++i) remove_(cookies_[i]);
    free(cookies_);
  }
  ImportFolders(const ImportFolders&) = delete;
  ImportFolders& operator=(const ImportFolders&) = delete;
  bool ready() const { return add_ && remove_; }

 private:
  using Add = void*(WINAPI*)(PCWSTR);
  using Remove = BOOL(WINAPI*)(void*);
  Add add_ = nullptr;
  Remove remove_ = nullptr;
  void** cookies_ = nullptr;
  size_t count_ = 0;
};

}  // namespace

void* loadLibrary(const char* name) {
  // No system dialog box for a missing library, nor for a PATH entry on a
  // removable drive without a medium: set before the first folder is probed.
  ScopedErrorMode quiet(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // The standard way to take the current directory out of the search of
  // libraries the library itself loads later; kept for loaders that honour
  // it.
  SetDllDirectoryA("");
  char found[MAX_PATH];
  const char* target = name;
  if (!hasFolder(name)) {
    if (!findLibrary(name, found)) return nullptr;
    target = found;
  } else {
    DWORD n = GetFullPathNameA(name, MAX_PATH, found, nullptr);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    target = found;
  }
  // The library's own imports (the agent's library may import other agent
  // DLLs) come from its folder, the system folder and the full PATH entries,
  // never from the working directory: LOAD_WITH_ALTERED_SEARCH_PATH would
  // still search it before PATH, on Windows as under Wine. Without the
  // calls for that search, the altered search is the best the system has.
  ImportFolders folders;
  if (!folders.ready()) return LoadLibraryExA(target, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  // A library in a folder that searchable() refuses takes its imports from
  // the other folders only.
  char libraryFolder[MAX_PATH];
  memcpy(libraryFolder, target, afterLastSeparator(target));
  libraryFolder[afterLastSeparator(target)] = 0;
  const DWORD beside = searchable(libraryFolder) ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR : 0;
  return LoadLibraryExA(target, nullptr, beside | LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS);
}

void* findSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void freeLibrary(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

void sleepMs(uint32_t ms) { Sleep(ms); }
uint32_t processId() { return GetCurrentProcessId(); }
uint32_t threadId() { return GetCurrentThreadId(); }
uint32_t lastError() { return GetLastError(); }
// The run-time library's local time costs more under Wine than the rest of
// a trace record's formatting; records come many to a second, so the last
// answer is kept until the second or the time zone changes. Allocated once
// and never freed: records are written during static destruction too.
namespace {

struct TimeCache {
  SlimLock lock;
  bool valid = false;
  int64_t seconds = 0;
  std::tm tm = {};
};

TimeCache& timeCache() {
  static TimeCache& cache = *new TimeCache();
  return cache;
}

}  // namespace

void initTimeZone() {
  _tzset();
  TimeCache& cache = timeCache();
  std::lock_guard<SlimLock> hold(cache.lock);
  cache.valid = false;
}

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

// Only a file on a disk is read: a device (a console, NUL, Z:\dev\zero under
// Wine), a pipe or anything else in its place is a file that cannot be read.
namespace {
bool isDiskFile(HANDLE file) { return file != INVALID_HANDLE_VALUE && GetFileType(file) == FILE_TYPE_DISK; }
}  // namespace

char* readFileShared(const char* path, size_t limit, size_t* length) {
  HFILE file = _lopen(path, OF_READ | OF_SHARE_DENY_WRITE);
  if (file == HFILE_ERROR) return nullptr;
  char* text = nullptr;
  if (isDiskFile(reinterpret_cast<HANDLE>(static_cast<intptr_t>(file)))) {
    text = readBounded(
        [file](char* buffer, size_t size) -> long {
          UINT n = _lread(file, buffer, static_cast<UINT>(size));
          return n == static_cast<UINT>(HFILE_ERROR) ? -1 : static_cast<long>(n);
        },
        limit, length);
  }
  _lclose(file);
  return text;
}

// As the run-time library's text mode reads a file that fopen opened (which
// shares it for reading and writing): CR LF becomes LF and a Ctrl-Z ends the
// text. The bytes are read in binary and turned afterwards, so that the
// bound counts the bytes of the file itself: a file of CR LF lines that is
// larger than the bound is not read even though its text would fit.
char* readTextFile(const char* path, size_t limit, size_t* length) {
  FILE* file = fopen(path, "rb");
  if (!file) return nullptr;
  size_t size = 0;
  char* text = nullptr;
  if (isDiskFile(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))))) {
    text = readBounded(
        [file](char* buffer, size_t room) -> long {
          size_t n = fread(buffer, 1, room, file);
          return n == 0 && ferror(file) ? -1 : static_cast<long>(n);
        },
        limit, &size);
  }
  fclose(file);
  if (!text) return nullptr;
  size_t kept = 0;
  for (size_t i = 0; i < size && text[i] != 0x1A; ++i) {
    if (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n') continue;
    text[kept++] = text[i];
  }
  text[kept] = 0;
  if (length) *length = kept;
  return text;
}

bool pathExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// --- The trace log's files ----------------------------------------------------
//
// FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link or junction itself
// rather than what it points to, and its attributes then say so. Wine 8.0
// follows a Unix symbolic link to a file all the same, and every answer it
// gives about a handle or a name describes the link's target: no reparse
// attribute, tag 0, the target's file index and link count, and a folder
// entry with the target's id. What is left is the name of the opened file,
// which Wine's server works out from the path just after the open, as a
// step of its own: a link swapped away in between leaves a handle on the
// target that carries the log's name. So a handle counts as the file named
// only when
// - it is no reparse point and no directory, and the file has one name (a
//   second hard link may lie outside the log directory);
// - the name it carries is the folder's name followed by the file's;
// - its file index is that of the folder's entry of the name, looked up
//   after the open (this also finds a log that another process rotated
//   away while the open waited for the lock).
// On Windows the first test alone holds. Under Wine a swap that falls into
// the step between an open and its name, and back before the entry is
// looked up, still gets through; cutting, deleting and renaming check a
// second open of the name as well, so there a swap must win twice.
namespace {

std::wstring wide(const char* text) {
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, &out[0], n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// The name of the file a handle holds, from the root of its volume
// ("\folder\file"), or empty.
std::wstring handleName(HANDLE file) {
  union {
    FILE_NAME_INFO info;
    char bytes[sizeof(FILE_NAME_INFO) + 2 * 1024 * sizeof(wchar_t)];
  } name;
  if (!GetFileInformationByHandleEx(file, FileNameInfo, &name, sizeof name)) return std::wstring();
  return std::wstring(name.info.FileName, name.info.FileNameLength / sizeof(wchar_t));
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE openNoFollow(const char* path, DWORD access, DWORD disposition) {
  return CreateFileA(path, access, kShareAll, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The log's folder, opened once and kept for the rest of the process (a
// record would otherwise open it too), with its name as handleName gives
// it. Allocated once and never freed, so that a record written while static
// objects are destroyed still finds it.
struct FolderCache {
  SlimLock lock;
  std::wstring path;
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring name;
};

FolderCache& folderCache() {
  static FolderCache& cache = *new FolderCache;
  return cache;
}

// The folder's handle and name; false when it cannot be opened.
bool folderOf(const std::wstring& folder, HANDLE* handle, std::wstring* name) {
  FolderCache& cache = folderCache();
  std::lock_guard<SlimLock> hold(cache.lock);
  if (folder != cache.path || cache.handle == INVALID_HANDLE_VALUE) {
    if (cache.handle != INVALID_HANDLE_VALUE) CloseHandle(cache.handle);
    cache.path = folder;
    cache.handle = CreateFileW(folder.empty() ? L"." : folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                               kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    cache.name = cache.handle == INVALID_HANDLE_VALUE ? std::wstring() : handleName(cache.handle);
    if (cache.name.empty() && cache.handle != INVALID_HANDLE_VALUE) {
      CloseHandle(cache.handle);
      cache.handle = INVALID_HANDLE_VALUE;
    }
  }
  if (cache.handle == INVALID_HANDLE_VALUE) return false;
  *handle = cache.handle;
  *name = cache.name;
  return true;
}

// The folder may have been replaced since it was opened: the next record
// opens it anew.
void forgetFolder() {
  FolderCache& cache = folderCache();
  std::lock_guard<SlimLock> hold(cache.lock);
  if (cache.handle != INVALID_HANDLE_VALUE) CloseHandle(cache.handle);
  cache.handle = INVALID_HANDLE_VALUE;
}

// A path split into its folder (as CreateFile takes it) and its last part.
struct Split {
  std::wstring folder;
  std::wstring leaf;
};

Split split(const char* path) {
  const std::wstring full = wide(path);
  const size_t cut = full.find_last_of(L"\\/:");
  Split parts;
  parts.leaf = cut == std::wstring::npos ? full : full.substr(cut + 1);
  parts.folder = cut == std::wstring::npos ? std::wstring() : full.substr(0, cut + 1);
  // "C:\" names the root; "C:\dir\" is opened as "C:\dir".
  std::wstring& folder = parts.folder;
  if (folder.size() > 1 && (folder.back() == L'\\' || folder.back() == L'/') && folder[folder.size() - 2] != L':') {
    folder.pop_back();
  }
  return parts;
}

}  // namespace
}  // namespace os
}  // namespace platform

extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                               FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);

namespace platform {
namespace os {
namespace {

enum class Check { kSound, kRefused, kMoved };

// kMoved: the name now holds another file, or none (a rotation by another
// process between the open and the check, or a swap); the open may be made
// again. The handle's size goes to *size, its file index to *index.
Check check(HANDLE file, const char* path, int64_t* size, LARGE_INTEGER* index) {
  // One query for attributes, link count, size, index and name: each call
  // is a trip to the Wine server.
  union {
    FILE_ALL_INFORMATION info;
    char bytes[sizeof(FILE_ALL_INFORMATION) + 2 * 1024 * sizeof(wchar_t)];
  } all;
  IO_STATUS_BLOCK io;
  if (NtQueryInformationFile(file, &io, &all, sizeof all, FileAllInformation) != 0) return Check::kRefused;
  const FILE_ALL_INFORMATION& held = all.info;
  if (held.BasicInformation.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
    return Check::kRefused;
  }
  if (held.StandardInformation.Directory) return Check::kRefused;
  // No name left: another process deleted the file since the open (a
  // second rotation deletes the backup the first one made of the log).
  if (held.StandardInformation.NumberOfLinks == 0 || held.StandardInformation.DeletePending) return Check::kMoved;
  if (held.StandardInformation.NumberOfLinks != 1) return Check::kRefused;
  *index = held.InternalInformation.IndexNumber;

  const Split parts = split(path);
  HANDLE folder;
  std::wstring expected;
  if (parts.leaf.empty() || !folderOf(parts.folder, &folder, &expected)) return Check::kRefused;
  if (expected.empty() || expected.back() != L'\\') expected += L'\\';
  expected += parts.leaf;
  const wchar_t* got = held.NameInformation.FileName;
  const int gotLength = static_cast<int>(held.NameInformation.FileNameLength / sizeof(wchar_t));
  if (gotLength == 0 || CompareStringOrdinal(got, gotLength, expected.c_str(), static_cast<int>(expected.size()),
                                             TRUE) != CSTR_EQUAL) {
    return Check::kRefused;
  }

  // The folder's entry of that name, looked up now.
  union {
    FILE_ID_BOTH_DIR_INFORMATION info;
    char bytes[sizeof(FILE_ID_BOTH_DIR_INFORMATION) + MAX_PATH * sizeof(wchar_t)];
  } entry;
  std::wstring leaf = parts.leaf;
  UNICODE_STRING mask;
  mask.Buffer = &leaf[0];
  mask.Length = mask.MaximumLength = static_cast<USHORT>(leaf.size() * sizeof(wchar_t));
  if (NtQueryDirectoryFile(folder, nullptr, nullptr, nullptr, &io, &entry, sizeof entry,
                           FileIdBothDirectoryInformation, TRUE, &mask, TRUE) != 0 ||
      entry.info.FileId.QuadPart != index->QuadPart) {
    forgetFolder();
    return Check::kMoved;
  }
  if (entry.info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return Check::kRefused;
  *size = held.StandardInformation.EndOfFile.QuadPart;
  return Check::kSound;
}

// Opens the file, creating it when create says so. An existing name is
// opened as it is; a missing one is created with CREATE_NEW, which Wine
// turns into an exclusive create that fails on a dangling link instead of
// creating the file it points to. Writers in other processes create and
// rotate the name away meanwhile: an open that meets a name just created,
// or just renamed away, tries again.
HANDLE openOrCreate(const char* path, DWORD access, bool create) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    HANDLE file = openNoFollow(path, access, OPEN_EXISTING);
    if (file != INVALID_HANDLE_VALUE || !create || GetLastError() != ERROR_FILE_NOT_FOUND) return file;
    file = openNoFollow(path, access, CREATE_NEW);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

// How often an open whose name moved to another file is made again: many
// writers at a small FileMax may each lose the lock to a rotation several
// times in a row.
constexpr int kMovedTries = 100;

enum class Checks {
  kOnce,
  // Under the lock of a record: taken before the check, so that the check
  // sees the file after any rotation the lock waited for.
  kLocked,
  // Cutting, deleting or renaming, which come once a run or a rotation: the
  // name is opened a second time after the check and that handle checked as
  // well, so that a swap must win the race of an open and its name twice.
  // Every open made again after the name moved is checked so too: a name
  // that keeps moving may be a swap, and each new try would be another
  // chance to win the race of one.
  kTwice,
};

void lockForRecord(HANDLE file);

// The file index of the last log that passed both checks. A record whose log
// has that index checks it once: it is the file checked before. Any other
// file (a new log after a rotation, or one a swap put there) is checked
// twice, once per file and process.
std::atomic<LONGLONG> checkedTwice(-1);

// Opens the file as openOrCreate does and checks it; null with
// ERROR_CANT_ACCESS_FILE when it is not the plain file named.
HANDLE openChecked(const char* path, DWORD access, bool create, int64_t* size, Checks checks = Checks::kOnce) {
  int64_t ignored = 0;
  if (!size) size = &ignored;
  for (int attempt = 0; attempt < kMovedTries; ++attempt) {
    // Held so that a check that runs out of memory closes the file, and
    // with it the lock, instead of keeping both for the rest of the run.
    ScopedHandle file(openOrCreate(path, access, create));
    if (!file.valid()) return INVALID_HANDLE_VALUE;
    if (checks == Checks::kLocked) lockForRecord(file.get());
    LARGE_INTEGER index = {};
    Check result = check(file.get(), path, size, &index);
    const bool twice = checks == Checks::kTwice || attempt > 0 ||
                       (checks == Checks::kLocked && index.QuadPart != checkedTwice.load());
    if (result == Check::kSound && twice) {
      ScopedHandle again(openNoFollow(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING));
      LARGE_INTEGER second;
      result = !again.valid() ? Check::kMoved : check(again.get(), path, &ignored, &second);
      if (result == Check::kSound && second.QuadPart != index.QuadPart) result = Check::kMoved;
      if (result == Check::kSound) checkedTwice.store(index.QuadPart);
    }
    if (result == Check::kSound) return file.release();
    if (result == Check::kRefused) break;
  }
  SetLastError(ERROR_CANT_ACCESS_FILE);
  return INVALID_HANDLE_VALUE;
}

// How long a record waits for the lock, or for a program that keeps the log
// open denying others write access, before it goes on.
constexpr DWORD kWriterWaitMs = 2000;

// Set once a record has waited the whole bound: what holds the log then is
// no writer of a record (that takes microseconds) but a program keeping it,
// so later records of this process try once and go on at once, instead of
// each waiting the bound again.
std::atomic<bool> waitedOut(false);

bool waitedLongEnough(DWORD start) {
  if (waitedOut.load() || GetTickCount() - start >= kWriterWaitMs) {
    waitedOut.store(true);
    return true;
  }
  Sleep(1);
  return false;
}

// The tool's writers lock one byte far beyond any size a file reaches, so
// the lock holds up no open and no write of a program that takes none. A
// lock that cannot be had within the bound is done without: the record is
// written all the same (whole on Windows; under Wine a concurrent append
// may then meet it).
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kLockOffsetLow = 0xFFFFFFFE;

void lockForRecord(HANDLE file) {
  const DWORD start = GetTickCount();
  for (;;) {
    OVERLAPPED at = {};
    at.Offset = kLockOffsetLow;
    at.OffsetHigh = kLockOffsetHigh;
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return;
    if (GetLastError() != ERROR_LOCK_VIOLATION || waitedLongEnough(start)) return;
  }
}

}  // namespace

bool fileSize(const char* path, int64_t* size) {
  ScopedHandle file(openChecked(path, FILE_READ_ATTRIBUTES, false, size));
  return file.valid();
}

// Every open shares reading, writing and deleting, as the run-time library's
// fopen does, so that no other writer is ever refused; the tool's own
// writers order themselves by the lock. Append access alone would not keep
// records whole under Wine 8.0, which places an append at a stale end when
// other processes append meanwhile; under the lock the end is current.
void* openLog(const char* path, int64_t* size) {
  *size = -1;
  const DWORD start = GetTickCount();
  for (;;) {
    HANDLE file = openChecked(path, GENERIC_WRITE, true, size, Checks::kLocked);
    if (file != INVALID_HANDLE_VALUE) return file;
    // A program that keeps the log open denying others write access.
    if (GetLastError() != ERROR_SHARING_VIOLATION || waitedLongEnough(start)) return nullptr;
  }
}

// The end is taken from the file under the lock; seeking is local to the
// process under Wine, where a write at an OVERLAPPED offset costs a round
// trip to the server.
bool appendLog(void* log, const char* bytes, size_t length) {
  HANDLE file = static_cast<HANDLE>(log);
  LARGE_INTEGER zero = {};
  LARGE_INTEGER end;
  if (!SetFilePointerEx(file, zero, &end, FILE_END)) return false;
  DWORD written = 0;
  if (WriteFile(file, bytes, static_cast<DWORD>(length), &written, nullptr) && written == length) return true;
  // A short write (a full disk) is cut back, so that no fragment is left for
  // the next record to be glued onto.
  if (written > 0 && SetFilePointerEx(file, end, nullptr, FILE_BEGIN)) SetEndOfFile(file);
  return false;
}

// Closing the handle drops its lock.
void closeLog(void* log) { CloseHandle(static_cast<HANDLE>(log)); }

bool truncateFile(const char* path) {
  ScopedHandle file(openChecked(path, GENERIC_WRITE, true, nullptr, Checks::kTwice));
  return file.valid() && SetEndOfFile(file.get());
}

// A handle with delete access (which renaming needs too) refuses every open
// that does not share deleting, as fopen's does not: the file is checked
// through a handle without it, and only the step itself reopens that file
// with delete access, for as short a time as it takes.
HANDLE reopenForDelete(HANDLE checked) {
  return ReOpenFile(checked, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_FLAG_OPEN_REPARSE_POINT);
}

bool deleteFile(const char* path) {
  ScopedHandle checked(openChecked(path, FILE_READ_ATTRIBUTES, false, nullptr, Checks::kTwice));
  if (!checked.valid()) return false;
  ScopedHandle file(reopenForDelete(checked.get()));
  FILE_DISPOSITION_INFO dispose = {TRUE};
  return file.valid() && SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose);
}

// The file is renamed through a reopening of the handle that was checked
// (the same file, not the name again), so that no link can take its place
// in between. The new name must be a full NT path.
bool renameFile(const char* from, const char* to) {
  ScopedHandle checked(openChecked(from, FILE_READ_ATTRIBUTES, false, nullptr, Checks::kTwice));
  if (!checked.valid()) return false;
  const std::wstring target = wide(to);
  DWORD n = GetFullPathNameW(target.c_str(), 0, nullptr, nullptr);
  if (n == 0) return false;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(target.c_str(), n, &full[0], nullptr);
  full.resize(n);
  std::wstring nt;
  if (full.compare(0, 4, L"\\\\?\\") == 0) {
    nt = L"\\??\\" + full.substr(4);
  } else if (full.compare(0, 2, L"\\\\") == 0) {
    nt = L"\\??\\UNC\\" + full.substr(2);
  } else {
    nt = L"\\??\\" + full;
  }
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + nt.size() * sizeof(wchar_t));
  FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(nt.size() * sizeof(wchar_t));
  memcpy(rename->FileName, nt.c_str(), rename->FileNameLength);
  ScopedHandle file(reopenForDelete(checked.get()));
  return file.valid() &&
         SetFileInformationByHandle(file.get(), FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != 0;
}

// The trace log's mutex orders the threads of this process only: a
// critical section, which unlike a mutex object costs no call into the
// system (a round trip to the Wine server each) while it is not contended.
void* createMutex() {
  CRITICAL_SECTION* section = static_cast<CRITICAL_SECTION*>(allocate(sizeof(CRITICAL_SECTION)));
  if (!section) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  InitializeCriticalSection(section);
  return section;
}
void lockMutex(void* mutex) { EnterCriticalSection(static_cast<CRITICAL_SECTION*>(mutex)); }
void unlockMutex(void* mutex) { LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(mutex)); }
bool closeMutex(void* mutex) {
  DeleteCriticalSection(static_cast<CRITICAL_SECTION*>(mutex));
  free(mutex);
  return true;
}

// Straight to the handle behind the C runtime's descriptor 1, so that a
// redirection of that descriptor (a test capturing it) is followed.
//
// A process with no standard output is not refused anything: its bytes are
// dropped as NUL would take them. The run-time library gives -2 for a
// process started detached or with a null handle. A write that fails as on
// a handle that is not there is no refusal either: a closed descriptor
// under Wine gives ERROR_INVALID_HANDLE, and so does the console handle
// that Wine hands a program WScript.Shell.Run starts (hidden or not), which
// no write reaches; in the first few hundred milliseconds of such a
// program's life the same write is cancelled (ERROR_OPERATION_ABORTED)
// instead. A full device, a pipe without reader and a refused file give
// other errors.
namespace {
bool stdoutIsAbsent(DWORD error) { return error == ERROR_INVALID_HANDLE || error == ERROR_OPERATION_ABORTED; }
}  // namespace

bool writeStdout(const char* bytes, size_t length) {
  HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(1));
  if (out == INVALID_HANDLE_VALUE || out == nullptr || out == reinterpret_cast<HANDLE>(-2)) return true;
  while (length > 0) {
    DWORD written = 0;
    const DWORD chunk = length > 0x8000 ? 0x8000 : static_cast<DWORD>(length);
    if (!WriteFile(out, bytes, chunk, &written, nullptr)) return stdoutIsAbsent(GetLastError());
    if (written == 0) return false;
    bytes += written;
    length -= written;
  }
  return true;
}

// Seconds since 1970 UTC from the system clock. The run-time library's
// _time64 gives the same, but Wine's looks the time zone up on every call.
int64_t now() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const int64_t ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return (ticks - 116444736000000000LL) / 10000000;
}

bool localTime(int64_t seconds, std::tm* out) {
  TimeCache& cache = timeCache();
  std::lock_guard<SlimLock> hold(cache.lock);
  if (!cache.valid || cache.seconds != seconds) {
    __time64_t t = seconds;
    const std::tm* tm = _localtime64(&t);
    if (!tm) return false;
    cache.tm = *tm;
    cache.seconds = seconds;
    cache.valid = true;
  }
  *out = cache.tm;
  return true;
}

}  // namespace os

const char* const kLineEnd = "\r\n";

}  // namespace platform
