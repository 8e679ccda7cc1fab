// Paths as this system's calls take them: 8-bit text in the ANSI code page,
// in buffers of Windows' size, walked character by character.
#pragma once

#include <cstddef>

#include "platform/platform.h"

// A path buffer: at most 259 characters and the terminator, Windows' MAX_PATH.
constexpr size_t kPathSize = 260;

namespace platform {

// Byte count (1 or 2) of the character that starts at text in the ANSI code
// page: a DBCS lead byte takes the next byte with it, so a Shift-JIS trail
// byte 0x5C is never taken for a backslash. A lead byte right before the
// terminator stands alone.
inline size_t charLength(const char* text) {
  return services().isDbcsLeadByte(static_cast<unsigned char>(text[0])) && text[1] != 0 ? 2 : 1;
}

// Offset just behind the last single-byte '/', '\' or ':' of text, walked
// character by character; 0 when there is none (or text is null). Both the
// program directory and the library search take the executable's folder
// from it.
inline size_t afterLastSeparator(const char* text) {
  size_t behind = 0;
  for (size_t i = 0; text && text[i] != 0;) {
    const size_t n = charLength(text + i);
    if (n == 1 && (text[i] == '/' || text[i] == '\\' || text[i] == ':')) behind = i + 1;
    i += n;
  }
  return behind;
}

}  // namespace platform
