// The three ZMXUCD32 entries that Str calls, in one table. By default they
// are the library's own (imported by ordinal at load time); unit tests may
// stand in for them to see the calls Str makes or to make a conversion
// fail, and must put them back (as with platform::services()).
#pragma once

#include <cstdint>

#include "text/zmxucd32.h"

namespace ucd {

struct Entries {
  uint32_t(ZMX_CALL* localToCompUnicode)(const char* source, char* destination, uint32_t size, uint32_t flags,
                                         uint32_t reserved);
  uint32_t(ZMX_CALL* compUnicodeToLocal)(const char* source, char* destination, uint32_t size, uint32_t flags,
                                         uint32_t reserved);
  uint32_t(ZMX_CALL* localToUtf16)(const char* source, uint16_t* destination, uint32_t size, uint32_t flags,
                                   uint32_t reserved);
};

// The table in force.
Entries& entries();
// The library's own entries.
const Entries& libraryEntries();

}  // namespace ucd
