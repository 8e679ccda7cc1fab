// The clock and the local time on Linux.
#include "platform/os.h"

#include <time.h>

#include <ctime>

namespace platform {
namespace os {

void initTimeZone() { tzset(); }

int64_t now() { return static_cast<int64_t>(time(nullptr)); }

bool localTime(int64_t seconds, std::tm* out) {
  time_t t = static_cast<time_t>(seconds);
  return localtime_r(&t, out) != nullptr;
}

}  // namespace os
}  // namespace platform
