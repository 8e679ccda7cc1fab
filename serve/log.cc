#include "serve/log.h"

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "platform/platform.h"
#include "platform/utf8io.h"

namespace {

std::mutex gLock;
std::string gFile;

// 2027-01-04T05:06:07Z from seconds since 1970 (days to a civil date:
// the proleptic Gregorian calendar in 400-year eras).
std::string utcText(int64_t seconds) {
  int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) rest += 86400, --days;
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return text;
}

}  // namespace

void logTo(const std::string& file) { gFile = file; }

void logLine(const std::string& text) {
  std::string line = utcText(platform::services().now()) + " ";
  for (char c : text) line += c == '\n' || c == '\r' ? ' ' : c;
  line += platform::kLineEnd;
  std::lock_guard<std::mutex> hold(gLock);
  if (gFile.empty()) {
    platform::writeStderr(line);
    return;
  }
  // The backup is made once the file has grown past its bound, so the
  // line that crossed it is in the backup.
  long long size = 0;
  if (!platform::appendUtf8File(gFile, line, size)) return;
  if (size + static_cast<long long>(line.size()) < kLogLimit) return;
  const size_t dot = gFile.size() >= 4 ? gFile.size() - 4 : 0;
  const std::string backup =
      gFile.compare(dot, std::string::npos, ".log") == 0 ? gFile.substr(0, dot) + ".bak" : gFile + ".bak";
  platform::replaceUtf8File(gFile, backup);
}
