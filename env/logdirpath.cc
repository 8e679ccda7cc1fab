#include <cstdlib>
#include <cstring>
#include <new>

#include "env/cmdline.h"
#include "platform/memory.h"
#include "platform/path.h"

char* logDirPath(char* buffer, const char* fileName) {
  // Created on the first call, which comes while the trace log object is
  // being built, before main; destroyed at exit, after that object.
  static CmdLine* instance = nullptr;
  static bool destroyRegistered = false;
  if (!instance) {
    instance = new (std::nothrow) CmdLine(true);
    if (!instance) platform::noteNoMemory();
    if (instance && !destroyRegistered) {
      destroyRegistered = true;
      std::atexit([] {
        delete instance;
        instance = nullptr;
      });
    }
  }
  if (!buffer) return buffer;

  // No log directory (the executable's folder could not be had): an empty
  // buffer, never a name relative to the working directory.
  const char* dir = nullptr;
  if (instance) dir = instance->logDir;
  const char* name = fileName ? fileName : "";
  size_t dirLength = dir ? strlen(dir) : 0;
  size_t nameLength = strlen(name);
  if (!dir || dirLength + nameLength >= platform::kPathSize) {
    buffer[0] = 0;
    return buffer;
  }
  memcpy(buffer, dir, dirLength);
  memcpy(buffer + dirLength, name, nameLength + 1);
  return buffer;
}
