// Private to platform/: the one way a whole file is read into
// memory, with a bound.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "platform/memory.h"

namespace platform {

// Collects what read(buffer, size) gives (a byte count, 0 at the end, below
// 0 on an error) into a malloc'd buffer with one zero byte behind it. Null
// on an error, when memory runs out, and as soon as more than limit bytes
// came: the caller treats all three as a file that cannot be read, and no
// more than limit + 1 bytes are ever read or held.
template <typename Read>
char* readBounded(Read read, size_t limit, size_t* length) {
  size_t capacity = limit < 4096 ? limit + 2 : 4096;
  char* text = static_cast<char*>(allocate(capacity));
  if (!text) return nullptr;
  size_t used = 0;
  for (;;) {
    if (used + 1 == capacity) {
      // Room for limit + 1 bytes and the terminator is all that is needed.
      size_t grown = capacity > limit / 2 ? limit + 2 : capacity * 2;
      char* bigger = grown > capacity ? static_cast<char*>(reallocate(text, grown)) : nullptr;
      if (!bigger) {
        free(text);
        return nullptr;
      }
      text = bigger;
      capacity = grown;
    }
    long n = read(text + used, capacity - 1 - used);
    if (n < 0) {
      free(text);
      return nullptr;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
    if (used > limit) {
      free(text);
      return nullptr;
    }
  }
  text[used] = 0;
  if (length) *length = used;
  return text;
}

}  // namespace platform
