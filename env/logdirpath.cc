#include <cstdlib>
#include <cstring>
#include <new>

#include "env/cmdline.h"
#include "platform/platform.h"

char* logDirPath(char* buffer, const char* fileName) {
  // Created on the first call, which comes while the trace log object is
  // being built, before main; destroyed at exit, after that object.
  static CmdLine* instance = nullptr;
  static bool destroyRegistered = false;
  if (!instance) {
    instance = new (std::nothrow) CmdLine(true);
    if (instance && !destroyRegistered) {
      destroyRegistered = true;
      std::atexit([] {
        delete instance;
        instance = nullptr;
      });
    }
  }
  if (!buffer) return buffer;

  const char* dir = instance && instance->logDir ? instance->logDir : "";
  const char* name = fileName ? fileName : "";
  size_t dirLength = strlen(dir);
  size_t nameLength = strlen(name);
  if (dirLength + nameLength >= kPathSize) {
    buffer[0] = 0;
    return buffer;
  }
  memcpy(buffer, dir, dirLength);
  memcpy(buffer + dirLength, name, nameLength + 1);
  return buffer;
}
