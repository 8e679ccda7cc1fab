// Whole files read into memory on Linux (the response files and the
// settings file), and the line end of a text file.
#include "platform/os.h"
#include "platform/support-posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace os {

// Linux has no share modes and no text mode: both readers are this one.
// Only a regular file is read. O_NONBLOCK keeps a FIFO put in its place from
// stalling the open (which waits for a writer) and so the whole run; such a
// name, like a device or a directory, is a file that cannot be read.
namespace {

char* readFile(const char* path, size_t limit, size_t* length) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  char* text = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? readAll(fd, limit, length) : nullptr;
  close(fd);
  return text;
}

}  // namespace

char* readFileShared(const char* path, size_t limit, size_t* length) { return readFile(path, limit, length); }
char* readTextFile(const char* path, size_t limit, size_t* length) { return readFile(path, limit, length); }

bool pathExists(const char* path) { return access(path, F_OK) == 0; }

}  // namespace os

const char* const kLineEnd = "\n";

}  // namespace platform
