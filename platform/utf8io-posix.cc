#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/stdout.h"
#include "platform/utf8io.h"

namespace platform {

std::vector<std::string> utf8Arguments(int argc, char** argv, std::vector<size_t>* inexact) {
  if (inexact) inexact->clear();
  std::vector<std::string> out;
  for (int i = 1; i < argc && argv[i]; ++i) out.emplace_back(argv[i]);
  return out;
}

// Linux names are bytes: the tool's own reader, which reads a regular file
// only and never waits on a FIFO.
bool readUtf8File(const std::string& path, size_t limit, std::string& contents) {
  size_t length = 0;
  char* text = services().readTextFile(path.c_str(), limit, &length);
  if (!text) return false;
  contents.assign(text, length);
  free(text);
  return true;
}

bool writeNewUtf8File(const std::string& path, const std::string& bytes) {
  // O_EXCL with O_CREAT also refuses a symbolic link at the name.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // A full disk may show only at the close (network file systems).
  if (close(fd) != 0) ok = false;
  if (!ok) unlink(path.c_str());
  return ok;
}

bool replaceUtf8File(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

bool deleteUtf8File(const std::string& path) { return unlink(path.c_str()) == 0; }

bool appendUtf8File(const std::string& path, const std::string& bytes, long long& sizeBefore) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    sizeBefore = static_cast<long long>(st.st_size);
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    ok = n == static_cast<ssize_t>(bytes.size());
  }
  close(fd);
  return ok;
}

void writeStderr(const std::string& bytes) {
  flushStdout();
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(2, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace platform
