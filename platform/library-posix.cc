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

}  // namespace

// A base name maps to lib<name>.so: first in the executable's own folder,
// then through the loader's standard search (LD_LIBRARY_PATH, the cache and
// the system folders), which does not include the current directory.
void* loadLibrary(const char* name) {
  if (strchr(name, '/')) return dlopen(name, RTLD_NOW | RTLD_LOCAL);
  char* file = joined("lib", name, strlen(name), ".so");
  if (!file) return nullptr;
  void* module = nullptr;
  char exe[4096];
  const char* cut = moduleFileName(exe, sizeof exe) ? strrchr(exe, '/') : nullptr;
  char* beside = cut ? joined("", exe, static_cast<size_t>(cut + 1 - exe), file) : nullptr;
  if (beside && access(beside, F_OK) == 0) {
    module = dlopen(beside, RTLD_NOW | RTLD_LOCAL);
  } else if (!cut || beside) {
    module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  }
  free(beside);
  free(file);
  return module;
}

void* findSymbol(void* module, const char* name) { return dlsym(module, name); }
void freeLibrary(void* module) { dlclose(module); }

}  // namespace os
}  // namespace platform
