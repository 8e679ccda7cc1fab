// Private to the POSIX files of platform/: what more than one of them needs.
#pragma once

#include <errno.h>
#include <unistd.h>

#include <cstddef>

#include "platform/bounded_read.h"

namespace platform {
namespace os {

// No std::string in these files: they run while static objects are built,
// before main, where an exception for memory that ran out would abort the
// process. Memory comes from allocate, which notes a refusal.

// Everything the descriptor gives up to its end, into a malloc'd text with a
// zero behind it (see readBounded).
inline char* readAll(int fd, size_t limit, size_t* length) {
  return readBounded(
      [fd](char* buffer, size_t size) -> long {
        ssize_t n;
        while ((n = read(fd, buffer, size)) < 0 && errno == EINTR) {
        }
        return static_cast<long>(n);
      },
      limit, length);
}

}  // namespace os
}  // namespace platform
