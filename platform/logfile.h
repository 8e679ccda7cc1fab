// Private to platform/: the rules the trace log's writers follow alike on
// both systems. logfile-win32.cc and logfile-posix.cc take the lock and open
// the files with each system's own calls; how long they wait and how often
// they open again is decided here, once.
#pragma once

#include <cstdint>

namespace platform {
namespace os {

// The tool's writers lock one byte at the far end of what a file offset can
// name: no real file reaches it, so the lock holds up no open and no write
// of a program that takes none.
constexpr int64_t kLockOffset = INT64_MAX - 1;

// How long a record waits for the lock (or, on Windows, for a program that
// keeps the log open denying others write access) before it goes on: a
// writer of a record holds the lock for microseconds.
constexpr uint32_t kWriterWaitMs = 2000;

// How often an open whose name moved to another file is made again: many
// writers at a small FileMax may each lose the lock to a rotation several
// times in a row.
constexpr int kMovedTries = 100;

// Milliseconds from a clock that only goes forward; it may wrap.
uint32_t tickMs();

// Called after each refused try of a wait that began at start (a tickMs()
// reading). True once the wait is over: the bound has passed, now or for an
// earlier record of this process. What holds the log after a whole bound is
// no writer of a record but a program keeping it, so from then on each
// record tries once and goes on at once instead of waiting the bound again.
// Otherwise it sleeps a millisecond and answers false.
bool waitedLongEnough(uint32_t start);

// Takes the writers' lock through tryLock, waiting as waitedLongEnough
// says; true when it was taken. tryLock(&busy) is true when it took the
// lock; when it is false, busy says whether another holder refused it
// (anything else ends the wait at once). The record goes on without the
// lock when it is not had.
template <class TryLock>
bool lockForRecord(TryLock tryLock) {
  const uint32_t start = tickMs();
  for (;;) {
    bool busy = false;
    if (tryLock(&busy)) return true;
    if (!busy || waitedLongEnough(start)) return false;
  }
}

}  // namespace os
}  // namespace platform
