// Paths as this system's calls take them: 8-bit text in the ANSI code page,
// in buffers of Windows' size, walked character by character.
#pragma once

#include <cstddef>

#include "platform/pathsize.h"
#include "platform/platform.h"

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

// A Windows path that names one place whatever the working directory: a
// drive root ("X:\...") or a UNC name ("\\server\share\..."), with either
// separator. Everything else ("sub", ".\", "..\x", the drive-relative
// "X:sub", the rooted "\x") is taken relative to the working directory or
// its drive. Walked by characters: a DBCS trail byte 0x5C ends no name.
inline bool isFullPath(const char* path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (!path) return false;
  if (((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':') return separator(path[2]);
  if (!separator(path[0]) || !separator(path[1])) return false;
  // A server name, a separator, and a share name that begins there.
  size_t i = 2;
  while (path[i] != 0 && !(charLength(path + i) == 1 && separator(path[i]))) i += charLength(path + i);
  return i > 2 && path[i] != 0 && path[i + 1] != 0 && !separator(path[i + 1]);
}

}  // namespace platform
