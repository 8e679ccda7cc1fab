// The pieces of one trace record: its bytes and the backup name used when
// the log is rotated.
#include "diag/ras.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Appends text to out[*used..] without passing limit (the count of bytes
// the text may fill, terminator not included).
void appendBounded(char* out, size_t* used, size_t limit, const char* text, size_t length) {
  if (*used >= limit) return;
  size_t room = limit - *used;
  if (length > room) length = room;
  memcpy(out + *used, text, length);
  *used += length;
}

// tm_year + 1900 and tm_mon + 1 for printing; a field near INT_MAX (never
// from the clock, only from a caller's own tm) stops there instead of
// overflowing.
int shown(int field, int offset) { return field > INT_MAX - offset ? INT_MAX : field + offset; }

// The bytes of the control character at p (C0, DEL, and C1 where the code
// page has them), or 0 for any other byte.
size_t controlLength(const char* text, platform::C1Controls c1) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  if (*p < 0x20 || *p == 0x7F) return 1;
  if (c1 == platform::C1Controls::kBytes && *p >= 0x80 && *p <= 0x9F) return 1;
  if (c1 == platform::C1Controls::kUtf8 && p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) return 2;
  return 0;
}

}  // namespace

void buildBackupName(const char* logPath, char out[platform::kPathSize]) {
  static const char kBak[] = ".bak";
  const size_t kBakLength = sizeof kBak - 1;
  if (!logPath) logPath = "";
  // Only the first 256 characters take part, so a ".log" that begins in
  // them but ends behind them is not seen.
  size_t length = strnlen(logPath, 256);
  size_t base = length;
  for (size_t i = 0; i + 4 <= length; ++i) {
    if (memcmp(logPath + i, ".log", 4) == 0) {
      base = i;
      break;
    }
  }
  // Without ".log" a base of 256 characters leaves no room for ".bak" and
  // the terminator in 260 bytes: the base is cut to 255 instead.
  if (base + kBakLength > platform::kPathSize - 1) base = platform::kPathSize - 1 - kBakLength;
  memcpy(out, logPath, base);
  memcpy(out + base, kBak, kBakLength + 1);
}

size_t formatRecord(char* out, size_t size, const std::tm& when, bool withIds, uint32_t pid, uint32_t tid,
                    const char* prefix, const char* message, const char* lineEnd, platform::C1Controls c1) {
  if (!out || size == 0) return 0;
  if (!prefix) prefix = "";
  if (!message) message = "";
  if (!lineEnd) lineEnd = "";
  size_t endLength = strlen(lineEnd);
  size_t limit = size - 1;
  // The line end is kept whole; header and message share what is left.
  size_t bodyLimit = limit > endLength ? limit - endLength : 0;

  char header[kRecordHeaderSize];
  int n;
  if (withIds) {
    n = snprintf(header, sizeof header, "%04d-%02d-%02d %02d:%02d:%02d %x.%x ", shown(when.tm_year, 1900),
                 shown(when.tm_mon, 1), when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec,
                 static_cast<unsigned>(pid), static_cast<unsigned>(tid));
  } else {
    n = snprintf(header, sizeof header, "%04d-%02d-%02d %02d:%02d:%02d ", shown(when.tm_year, 1900),
                 shown(when.tm_mon, 1), when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  }
  if (n < 0) n = 0;
  if (static_cast<size_t>(n) >= sizeof header) n = sizeof header - 1;

  size_t used = 0;
  appendBounded(out, &used, bodyLimit, header, static_cast<size_t>(n));
  appendBounded(out, &used, bodyLimit, prefix, strlen(prefix));
  appendBounded(out, &used, bodyLimit, " ", 1);
  // The message is copied, never used as a format: a '%' stays a '%'. It
  // stays on the record's one line whatever text it carries (a value, a
  // member, an argument of anyone's choosing): the tabs that begin it are
  // the tool's own indentation and stay; every other control character is
  // written as '?', as the listing writes one.
  const char* p = message;
  while (*p == '\t') ++p;
  appendBounded(out, &used, bodyLimit, message, static_cast<size_t>(p - message));
  while (*p) {
    const char* run = p;
    while (*p && controlLength(p, c1) == 0) ++p;
    appendBounded(out, &used, bodyLimit, run, static_cast<size_t>(p - run));
    if (!*p) break;
    appendBounded(out, &used, bodyLimit, "?", 1);
    p += controlLength(p, c1);
  }
  appendBounded(out, &used, limit, lineEnd, endLength);
  out[used] = 0;
  return used;
}
