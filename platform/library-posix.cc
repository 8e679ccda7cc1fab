// Libraries loaded at run time on Linux.
#include "platform/memory.h"
#include "platform/os.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace platform {
namespace os {
namespace {

// A malloc'd text: the pieces one after another.
char* joined(const char* a, const char* b, size_t bLength, const char* c) {
  size_t aLength = strlen(a);
  size_t cLength = strlen(c);
  char* text = static_cast<char*>(allocate(aLength + bLength + cLength + 1));
  if (!text) return nullptr;
  memcpy(text, a, aLength);
  memcpy(text + aLength, b, bLength);
  memcpy(text + aLength + bLength, c, cLength + 1);
  return text;
}

// The absolute elements of LD_LIBRARY_PATH, in order, each handed to
// visit(folder, length) until it returns true; true then. glibc splits the
// variable at ':' and ';' and takes an empty or relative element against the
// working directory; such elements are never handed out. An element's $ORIGIN
// or $LIB is taken literally, so it counts as relative. all says whether
// every element was absolute.
template <class Visit>
bool forEachAbsoluteLibraryFolder(bool* all, Visit visit) {
  *all = true;
  const char* path = getenv("LD_LIBRARY_PATH");
  if (!path || !*path) return false;  // set but empty: glibc looks at none
  for (;;) {
    const size_t length = strcspn(path, ":;");
    if (length == 0 || path[0] != '/') {
      *all = false;
    } else if (visit(path, length)) {
      return true;
    }
    if (!path[length]) return false;
    path += length + 1;
  }
}

}  // namespace

// A base name maps to lib<name>.so: first in the executable's own folder,
// then in the absolute elements of LD_LIBRARY_PATH, then through the
// loader's standard search (the cache and the system folders), always by a
// full path or a bare name that the working directory cannot answer. The
// current directory is left out on purpose, as on Windows: a library planted
// there must not run inside the tool. So the loader's own search, which
// would take LD_LIBRARY_PATH's empty or relative elements against the
// working directory, is left out too when the variable holds such an
// element.
void* loadLibrary(const char* name) {
  if (strchr(name, '/')) return dlopen(name, RTLD_NOW | RTLD_LOCAL);
  // "/lib<name>.so": joined to a folder as it is, and the bare name behind its '/'.
  char* slashed = joined("/lib", name, strlen(name), ".so");
  if (!slashed) return nullptr;
  void* module = nullptr;
  char exe[4096];
  const char* cut = moduleFileName(exe, sizeof exe) ? strrchr(exe, '/') : nullptr;
  char* beside = cut ? joined("", exe, static_cast<size_t>(cut - exe), slashed) : nullptr;
  bool allAbsolute = true;
  if (beside && access(beside, F_OK) == 0) {
    module = dlopen(beside, RTLD_NOW | RTLD_LOCAL);
  } else if (!cut || beside) {
    const bool found = forEachAbsoluteLibraryFolder(&allAbsolute, [&](const char* folder, size_t length) {
      char* full = joined("", folder, length, slashed);
      const bool there = full && access(full, F_OK) == 0;
      if (there) module = dlopen(full, RTLD_NOW | RTLD_LOCAL);
      free(full);
      return there;
    });
    if (!found && allAbsolute) module = dlopen(slashed + 1, RTLD_NOW | RTLD_LOCAL);
  }
  free(beside);
  free(slashed);
  return module;
}

void* findSymbol(void* module, const char* name) { return dlsym(module, name); }
void freeLibrary(void* module) { dlclose(module); }

}  // namespace os
}  // namespace platform
