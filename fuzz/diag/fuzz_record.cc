// buildBackupName and formatRecord on any input: never a byte written past
// the buffers (both are exact-size heap blocks), and the bytes as the rules
// say.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "diag/ras.h"

namespace {

std::string backupModel(const std::string& path) {
  std::string base = path.substr(0, 256);
  size_t dot = base.find(".log");
  if (dot != std::string::npos) base = base.substr(0, dot);
  return base.substr(0, 255) + ".bak";
}

int shown(int field, int offset) { return field > INT_MAX - offset ? INT_MAX : field + offset; }

int32_t take(const uint8_t*& data, size_t& size) {
  uint32_t n = 0;
  for (int i = 0; i < 4 && size; ++i, ++data, --size) n = n << 8 | *data;
  return static_cast<int32_t>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = *data++;
  --size;
  if (mode & 1) {
    std::string path(reinterpret_cast<const char*>(data), size);
    path = path.substr(0, path.find('\0'));
    char* in = static_cast<char*>(malloc(path.size() + 1));
    memcpy(in, path.c_str(), path.size() + 1);
    char* out = static_cast<char*>(malloc(platform::kPathSize));
    buildBackupName(in, out);
    if (backupModel(path) != out) abort();
    free(in);
    free(out);
    return 0;
  }

  std::tm when{};
  when.tm_year = take(data, size);
  when.tm_mon = take(data, size);
  when.tm_mday = take(data, size);
  when.tm_hour = take(data, size);
  when.tm_min = take(data, size);
  when.tm_sec = take(data, size);
  const uint32_t pid = static_cast<uint32_t>(take(data, size));
  const uint32_t tid = static_cast<uint32_t>(take(data, size));
  const size_t bufferSize = static_cast<uint16_t>(take(data, size)) % 700;
  const bool withIds = mode & 2;
  const char* lineEnd = (mode & 4) ? "\r\n" : "\n";
  std::string message(reinterpret_cast<const char*>(data), size);
  message = message.substr(0, message.find('\0'));
  const std::string prefix = "- ..\\com\\zmxmondm:17 ";

  // The full record as the rules give it, to compare what fits.
  char header[128];
  if (withIds) {
    snprintf(header, sizeof header, "%04d-%02d-%02d %02d:%02d:%02d %x.%x ", shown(when.tm_year, 1900),
             shown(when.tm_mon, 1), when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec, pid, tid);
  } else {
    snprintf(header, sizeof header, "%04d-%02d-%02d %02d:%02d:%02d ", shown(when.tm_year, 1900), shown(when.tm_mon, 1),
             when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  }
  const std::string end = lineEnd;
  // One line: the tabs that begin the message stay, every other control
  // character (C1 as the code page writes it) is one '?'.
  const platform::C1Controls c1 = static_cast<platform::C1Controls>((mode >> 3) % 3);
  std::string lines;
  size_t i = 0;
  for (; i < message.size() && message[i] == '\t'; ++i) lines += '\t';
  for (; i < message.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(message[i]);
    const unsigned char next = i + 1 < message.size() ? static_cast<unsigned char>(message[i + 1]) : 0;
    if (c < 0x20 || c == 0x7F || (c1 == platform::C1Controls::kBytes && c >= 0x80 && c <= 0x9F)) {
      lines += '?';
    } else if (c1 == platform::C1Controls::kUtf8 && c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      lines += '?';
      ++i;
    } else {
      lines += static_cast<char>(c);
    }
  }
  const std::string body = header + prefix + " " + lines;

  char* out = bufferSize ? static_cast<char*>(malloc(bufferSize)) : nullptr;
  const size_t n = formatRecord(out, bufferSize, when, withIds, pid, tid, prefix.c_str(), message.c_str(), lineEnd, c1);
  if (bufferSize == 0) {
    if (n != 0) abort();
    return 0;
  }
  if (n > bufferSize - 1 || out[n] != 0) abort();
  std::string got(out, n);
  if (bufferSize - 1 >= end.size()) {
    const size_t room = bufferSize - 1 - end.size();
    if (got != body.substr(0, room) + end) abort();
  }
  free(out);
  return 0;
}
