#include "diag/settings.h"

#include <cstdlib>
#include <cstring>

#include "diag/ras.h"
#include "platform/path.h"
#include "platform/platform.h"
#include "text/ascii.h"

namespace {

// A settings file is a few short lines. One larger than this (a huge or
// sparse file, a device) cannot be read, as a missing one: the defaults hold.
constexpr size_t kMaxSettingsFileSize = 64 * 1024;

// The content of one line ends at its line feed, at a '#' (a comment), at a
// carriage return (what follows it up to the line feed is ignored) and at a
// zero byte, where a line-wise text reader would stop as well.
const char* contentEnd(const char* p, const char* end) {
  while (p < end && *p != '\n' && *p != '#' && *p != '\r' && *p != 0) ++p;
  return p;
}

// Looks key up in the bytes [text, end). Returns true when the first line
// with that key gives a value, copied into value: trimmed of blanks and cut
// to the 259 characters its 260-byte buffer holds.
bool findValue(const char* text, const char* end, const char* key, char* value) {
  const size_t keyLength = strlen(key);
  const char* line = text;
  while (line < end) {
    const char* next = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
    next = next ? next + 1 : end;
    const char* stop = contentEnd(line, end);
    const char* p = line;
    while (p < stop && (*p == ' ' || *p == '=')) ++p;
    const char* keyStart = p;
    while (p < stop && *p != ' ' && *p != '=') ++p;
    const size_t length = static_cast<size_t>(p - keyStart);
    if (length == 0 || length != keyLength || memcmp(keyStart, key, length) != 0) {
      line = next;
      continue;
    }
    // The first line with the key decides, value or not.
    while (p < stop && *p == ' ') ++p;
    if (p == stop || *p != '=') return false;
    ++p;
    while (p < stop && *p == ' ') ++p;
    const char* valueEnd = stop;
    while (valueEnd > p && valueEnd[-1] == ' ') --valueEnd;
    size_t valueLength = static_cast<size_t>(valueEnd - p);
    if (valueLength > platform::kPathSize - 1) valueLength = platform::kPathSize - 1;
    memcpy(value, p, valueLength);
    value[valueLength] = 0;
    return true;
  }
  return false;
}

int32_t clampToInt32(int64_t n) {
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

// The settings file's bytes, read once for every key looked up in it.
class SettingsText {
 public:
  explicit SettingsText(const char* path)
      : text_(path ? platform::services().readTextFile(path, kMaxSettingsFileSize, &length_) : nullptr) {}
  ~SettingsText() { free(text_); }
  SettingsText(const SettingsText&) = delete;
  SettingsText& operator=(const SettingsText&) = delete;

  const char* find(const char* key, char* value) const {
    if (!text_) return nullptr;
    return findValue(text_, text_ + length_, key, value) ? value : nullptr;
  }

 private:
  size_t length_ = 0;
  char* text_;
};

int32_t fileMaxFrom(const SettingsText& settings) {
  char value[platform::kPathSize] = {};
  int32_t size = parseSize(settings.find("FileMax", value));
  return size > 0 ? size : kDefaultFileMax;
}

bool onIn(const SettingsText& settings, const char* key) {
  char value[platform::kPathSize] = {};
  const char* text = settings.find(key, value);
  return text && ascii::equalsIgnoringCase(text, "true");
}

}  // namespace

const char* readSetting(const char* path, const char* key, char* value) {
  if (!path || !key || !value || !*key) return nullptr;
  return SettingsText(path).find(key, value);
}

int32_t parseSize(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (ascii::isSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Accumulated wide and held just past the 32-bit range, so that a number
  // too large for it (2048M, 2097152K, 99999999999) clamps to the largest
  // count instead of wrapping to a negative or small one.
  int64_t n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (n <= INT64_C(0x100000000)) n = n * 10 + (*p - '0');
  }
  if (negative) n = -n;
  for (p = text; *p; ++p) {
    if (*p == 'K' || *p == 'k') {
      n *= 1024;
      break;
    }
    if (*p == 'M' || *p == 'm') {
      n *= 1024 * 1024;
      break;
    }
  }
  return clampToInt32(n);
}

int32_t fileMaxSetting(const char* settingsPath) { return fileMaxFrom(SettingsText(settingsPath)); }

bool settingOn(const char* settingsPath, const char* key) { return onIn(SettingsText(settingsPath), key); }

bool traceSwitchPresent(const char* switchPath) { return switchPath && platform::services().pathExists(switchPath); }

int32_t applyDebugSettings(RAS& log, const char* switchPath, const char* settingsPath) {
  const int32_t traceEnabled = traceSwitchPresent(switchPath) ? 1 : 0;
  const SettingsText settings(settingsPath);
  log.setSizeLimit(fileMaxFrom(settings) / 1024 * 1024);
  // Clearing does not wait for tracing: a run with tracing off empties the
  // log all the same.
  if (onIn(settings, "Clear")) log.clear();
  log.setEnabled(traceEnabled != 0);
  return traceEnabled;
}
