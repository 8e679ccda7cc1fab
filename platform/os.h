// The operating system's side of the services table, private to platform/.
// Each entry of Services is one function of namespace os, declared here once
// from the entry's own type and defined once per system, in the file of its
// job (library-, system-, files-, logfile-, mutex-, stdout- and clock-,
// each with -win32.cc and -posix.cc); services.cc fills the table from them
// by name. A definition that is missing, or whose signature drifts from its
// entry, fails to link.
#pragma once

#include <type_traits>

#include "platform/platform.h"

// Every entry of Services, by name.
// clang-format off
#define ZMX_PLATFORM_SERVICES(X)                                                                            \
  X(loadLibrary) X(findSymbol) X(freeLibrary)                                                              \
  X(sleepMs) X(processId) X(threadId) X(lastError) X(initTimeZone) X(commandLine) X(moduleFileName)       \
  X(currentDirectory) X(globalAtomName) X(isDbcsLeadByte) X(c1Controls)                                    \
  X(readRegistryString)                                                                                    \
  X(readFileShared) X(readTextFile) X(pathExists) X(fileSize) X(openLog) X(appendLog) X(closeLog)          \
  X(truncateFile) X(deleteFile) X(renameFile)                                                              \
  X(createMutex) X(lockMutex) X(unlockMutex) X(closeMutex)                                                 \
  X(writeStdout)                                                                                           \
  X(now) X(localTime)
// clang-format on

namespace platform {
namespace os {

#define ZMX_DECLARE_SERVICE(name) std::remove_pointer_t<decltype(Services::name)> name;
ZMX_PLATFORM_SERVICES(ZMX_DECLARE_SERVICE)
#undef ZMX_DECLARE_SERVICE

}  // namespace os
}  // namespace platform
