#include "platform/logfile.h"

#include <atomic>

#include "platform/os.h"

namespace platform {
namespace os {
namespace {

std::atomic<bool> waitedOut(false);

}  // namespace

bool waitedLongEnough(uint32_t start) {
  if (waitedOut.load() || tickMs() - start >= kWriterWaitMs) {
    waitedOut.store(true);
    return true;
  }
  sleepMs(1);
  return false;
}

}  // namespace os
}  // namespace platform
