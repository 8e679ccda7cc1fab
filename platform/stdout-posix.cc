// Standard output on Linux.
#include "platform/os.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace platform {
namespace os {

// A pipe whose reader has gone would end the process with SIGPIPE, before
// the tool could say that its output was lost. The signal is blocked around
// the write instead and, when the write raised it, taken back before the old
// mask returns; the disposition stays as the process found it, for whatever
// it starts.
//
// A closed descriptor 1 (`>&-`) is no standard output at all: the bytes are
// dropped as /dev/null would take them, and the write counts as done.
bool writeStdout(const char* bytes, size_t length) {
  sigset_t pipeSignal;
  sigset_t previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  bool written = true;
  while (length > 0) {
    ssize_t n = write(STDOUT_FILENO, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EBADF) break;
    if (n <= 0) {
      written = false;
      break;
    }
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  if (!written && errno == EPIPE && !sigismember(&previous, SIGPIPE)) {
    const struct timespec now = {0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return written;
}

}  // namespace os
}  // namespace platform
