// Libraries loaded at run time on Win32: the search for a base name and the
// folders the library's own imports may come from.
#include "platform/memory.h"
#include "platform/os.h"
#include "platform/path.h"
#include "platform/support-win32.h"

#include <stdlib.h>
#include <string.h>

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
  return forEachFullPathEntry([&](const char* entry, size_t length) { return probe(entry, length, file, found); });
}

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
// AddDllDirectory for as long as this object lives. Kernel32 has these
// calls from Windows 8 on (Windows 7 with update KB2533623); without them,
// ready() is false.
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

}  // namespace os
}  // namespace platform
