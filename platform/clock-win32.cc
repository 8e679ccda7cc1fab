// The clock and the local time on Win32.
#include "platform/os.h"
#include "platform/support-win32.h"

#include <time.h>

#include <ctime>
#include <mutex>

namespace platform {
namespace os {

// The run-time library's local time costs more under Wine than the rest of
// a trace record's formatting; records come many to a second, so the last
// answer is kept until the second or the time zone changes. Allocated once
// and never freed: records are written during static destruction too.
namespace {

struct TimeCache {
  SlimLock lock;
  bool valid = false;
  int64_t seconds = 0;
  std::tm tm = {};
};

TimeCache& timeCache() {
  static TimeCache& cache = *new TimeCache();
  return cache;
}

}  // namespace

void initTimeZone() {
  _tzset();
  TimeCache& cache = timeCache();
  std::lock_guard<SlimLock> hold(cache.lock);
  cache.valid = false;
}

// Seconds since 1970 UTC from the system clock. The run-time library's
// _time64 gives the same, but Wine's looks the time zone up on every call.
int64_t now() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const int64_t ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return (ticks - 116444736000000000LL) / 10000000;
}

bool localTime(int64_t seconds, std::tm* out) {
  TimeCache& cache = timeCache();
  std::lock_guard<SlimLock> hold(cache.lock);
  if (!cache.valid || cache.seconds != seconds) {
    __time64_t t = seconds;
    const std::tm* tm = _localtime64(&t);
    if (!tm) return false;
    cache.tm = *tm;
    cache.seconds = seconds;
    cache.valid = true;
  }
  *out = cache.tm;
  return true;
}

}  // namespace os
}  // namespace platform
