// The trace log's files on Win32: the log opened under the writers' lock,
// appended to and closed, and the log and its backup measured, cut, deleted
// and renamed, never through a link.
#include "platform/logfile.h"
#include "platform/os.h"
#include "platform/support-win32.h"

#include <winternl.h>

#include <string.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                               FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);

namespace platform {
namespace os {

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

enum class Check { kSound, kRefused, kMoved, kGone };

// What the handle itself says: no reparse point, no directory, one name.
// kGone when the file has no name left, or keeps it only until the last
// handle on it is closed (delete pending): another process deleted it since
// the open (a second rotation deletes the backup the first one made of the
// log). One query for attributes, link count, size, index and name: each
// call is a trip to the Wine server.
Check checkHandle(HANDLE file, FILE_ALL_INFORMATION* held, size_t room) {
  IO_STATUS_BLOCK io;
  if (NtQueryInformationFile(file, &io, held, static_cast<ULONG>(room), FileAllInformation) != 0) {
    return Check::kRefused;
  }
  if (held->BasicInformation.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
    return Check::kRefused;
  }
  if (held->StandardInformation.Directory) return Check::kRefused;
  if (held->StandardInformation.NumberOfLinks == 0 || held->StandardInformation.DeletePending) return Check::kGone;
  if (held->StandardInformation.NumberOfLinks != 1) return Check::kRefused;
  return Check::kSound;
}

// The name the handle carries is the folder's name followed by the leaf.
// The folder's handle goes to *folder.
bool checkName(const FILE_ALL_INFORMATION& held, const Split& parts, HANDLE* folder) {
  std::wstring expected;
  if (parts.leaf.empty() || !folderOf(parts.folder, folder, &expected)) return false;
  if (expected.empty() || expected.back() != L'\\') expected += L'\\';
  expected += parts.leaf;
  const wchar_t* got = held.NameInformation.FileName;
  const int gotLength = static_cast<int>(held.NameInformation.FileNameLength / sizeof(wchar_t));
  return gotLength != 0 &&
         CompareStringOrdinal(got, gotLength, expected.c_str(), static_cast<int>(expected.size()), TRUE) == CSTR_EQUAL;
}

// The folder's entry of the leaf, looked up now, is the file of that index
// (kMoved when it is another file or none) and no reparse point.
Check checkEntry(HANDLE folder, const Split& parts, const LARGE_INTEGER& index) {
  union {
    FILE_ID_BOTH_DIR_INFORMATION info;
    char bytes[sizeof(FILE_ID_BOTH_DIR_INFORMATION) + MAX_PATH * sizeof(wchar_t)];
  } entry;
  std::wstring leaf = parts.leaf;
  UNICODE_STRING mask;
  mask.Buffer = &leaf[0];
  mask.Length = mask.MaximumLength = static_cast<USHORT>(leaf.size() * sizeof(wchar_t));
  IO_STATUS_BLOCK io;
  if (NtQueryDirectoryFile(folder, nullptr, nullptr, nullptr, &io, &entry, sizeof entry, FileIdBothDirectoryInformation,
                           TRUE, &mask, TRUE) != 0 ||
      entry.info.FileId.QuadPart != index.QuadPart) {
    forgetFolder();
    return Check::kMoved;
  }
  if (entry.info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return Check::kRefused;
  return Check::kSound;
}

// The three checks in order. kMoved: the name now holds another file, or
// none (a rotation by another process between the open and the check, or a
// swap); the open may be made again. kGone: see checkHandle. The handle's size goes to *size, its
// file index to *index.
Check check(HANDLE file, const char* path, int64_t* size, LARGE_INTEGER* index) {
  union {
    FILE_ALL_INFORMATION info;
    char bytes[sizeof(FILE_ALL_INFORMATION) + 2 * 1024 * sizeof(wchar_t)];
  } all;
  Check result = checkHandle(file, &all.info, sizeof all);
  if (result != Check::kSound) return result;
  *index = all.info.InternalInformation.IndexNumber;
  const Split parts = split(path);
  HANDLE folder;
  if (!checkName(all.info, parts, &folder)) return Check::kRefused;
  result = checkEntry(folder, parts, *index);
  if (result == Check::kSound) *size = all.info.StandardInformation.EndOfFile.QuadPart;
  return result;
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

// The tool's writers lock kLockOffset. LOCKFILE_FAIL_IMMEDIATELY: the wait
// is the shared one of lockForRecord, bounded.
bool tryLock(HANDLE file, bool* busy) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(kLockOffset);
  at.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return true;
  *busy = GetLastError() == ERROR_LOCK_VIOLATION;
  return false;
}

// A record written without the lock goes through a reopening of the checked
// file that may only append: Windows places each write of such a handle at
// the end of the file as one piece, whoever else appends meanwhile, where a
// write at the end a seek found may land on what another writer put there.
// Kept as it is when it cannot be reopened so.
HANDLE appendOnly(HANDLE file) {
  HANDLE appending = ReOpenFile(file, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, kShareAll, FILE_FLAG_OPEN_REPARSE_POINT);
  if (appending == INVALID_HANDLE_VALUE) return file;
  CloseHandle(file);
  return appending;
}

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
    const bool locked =
        checks == Checks::kLocked && lockForRecord([&](bool* busy) { return tryLock(file.get(), busy); });
    LARGE_INTEGER index = {};
    Check result = check(file.get(), path, size, &index);
    const bool twice =
        checks == Checks::kTwice || attempt > 0 || (checks == Checks::kLocked && index.QuadPart != checkedTwice.load());
    if (result == Check::kSound && twice) {
      ScopedHandle again(openNoFollow(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING));
      LARGE_INTEGER second;
      result = !again.valid() ? Check::kMoved : check(again.get(), path, &ignored, &second);
      if (result == Check::kSound && second.QuadPart != index.QuadPart) result = Check::kMoved;
      if (result == Check::kSound) checkedTwice.store(index.QuadPart);
    }
    if (result == Check::kSound && checks == Checks::kLocked && !locked) return appendOnly(file.release());
    if (result == Check::kSound) return file.release();
    if (result == Check::kRefused) break;
    // A record's log that was deleted while it waited: the name may hold a
    // new log by now. A file to cut, delete or rename that is being deleted
    // is the same file again under its name until the deletion is done.
    if (result == Check::kGone && checks == Checks::kTwice) {
      SetLastError(ERROR_DELETE_PENDING);
      return INVALID_HANDLE_VALUE;
    }
  }
  SetLastError(ERROR_CANT_ACCESS_FILE);
  return INVALID_HANDLE_VALUE;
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
// other processes append meanwhile; under the lock the end is current. A
// lock that cannot be had within the bound is done without: the record is
// written all the same (whole on Windows; under Wine a concurrent append
// may then meet it).
void* openLog(const char* path, int64_t* size) {
  *size = -1;
  const uint32_t start = tickMs();
  for (;;) {
    HANDLE file = openChecked(path, GENERIC_WRITE, true, size, Checks::kLocked);
    if (file != INVALID_HANDLE_VALUE) return file;
    // A program that keeps the log open denying others write access.
    if (GetLastError() != ERROR_SHARING_VIOLATION || waitedLongEnough(start)) return nullptr;
  }
}

// The end is taken from the file under the lock; seeking is local to the
// process under Wine, where a write at an OVERLAPPED offset costs a round
// trip to the server. A handle that may only append (no lock) writes at the
// end whatever the seek found, and cannot be cut back: another writer's
// record may already follow the fragment.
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

namespace {

// A handle with delete access (which renaming needs too) refuses every open
// that does not share deleting, as fopen's does not: the file is checked
// through a handle without it, and only the step itself reopens that file
// with delete access, for as short a time as it takes.
HANDLE reopenForDelete(HANDLE checked) {
  return ReOpenFile(checked, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_FLAG_OPEN_REPARSE_POINT);
}

// A deleted file keeps its name until the last handle on it is closed (under
// Wine, and on Windows before its POSIX delete): the tool's writers that
// waited for the lock of the log that a rotation made the backup hold it
// until each has taken that lock in turn and found the name moved, a few
// milliseconds, and the next rotation could not rename the log onto the
// name before then (measured: 16 writers at FileMax 1K under Wine waited
// 20 to 50 ms, a few over 500). So the delete (this one or another
// process's, still pending) is done when the name is free, waited for a
// bounded time of its own: the rotation holds the log's lock meanwhile, and
// a longer wait would let other records run out of theirs. A program that
// keeps the backup open longer makes the rotation fail, and once one wait
// has run out, the later rotations of the process look once and go on.
constexpr uint32_t kNameFreedWaitMs = 500;
std::atomic<bool> nameWaitedOut(false);

bool nameFreed(const char* path) {
  const uint32_t start = tickMs();
  for (;;) {
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    if (nameWaitedOut.load() || tickMs() - start >= kNameFreedWaitMs) {
      nameWaitedOut.store(true);
      return false;
    }
    Sleep(1);
  }
}

}  // namespace

bool deleteFile(const char* path) {
  {
    ScopedHandle checked(openChecked(path, FILE_READ_ATTRIBUTES, false, nullptr, Checks::kTwice));
    if (!checked.valid() && GetLastError() != ERROR_DELETE_PENDING) return false;
    if (checked.valid()) {
      ScopedHandle file(reopenForDelete(checked.get()));
      FILE_DISPOSITION_INFO dispose = {TRUE};
      if (!file.valid() || !SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose)) {
        return false;
      }
    }
  }
  return nameFreed(path);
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

// GetTickCount wraps after 49.7 days; the wait's unsigned difference does
// not mind.
uint32_t tickMs() { return GetTickCount(); }

}  // namespace os
}  // namespace platform
