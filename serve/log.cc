#include "serve/log.h"

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "platform/platform.h"
#include "platform/utf8io.h"
#include "text/civiltime.h"

namespace {

std::mutex gLock;
std::string gFile;

// 2027-01-04T05:06:07Z from seconds since 1970.
std::string utcText(int64_t seconds) {
  const civil::Time t = civil::fromSeconds(seconds);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02dZ", static_cast<long long>(t.year), t.month, t.day,
                t.hour, t.minute, t.second);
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
