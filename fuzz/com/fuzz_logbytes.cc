// libFuzzer harness for logBytes: any bytes and any signed length up to the
// bytes at hand (the caller owns that bound). The records the trace log
// would append are captured in memory and checked line by line against the
// dump's layout: "Data length=N", the column header, then twelve bytes a
// line as "0xHH " each.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "com/programstate.h"
#include "com/zmxmondm.h"
#include "platform/platform.h"

namespace {

std::vector<std::string> records;

// The message of one record: behind the located prefix's two blanks, without
// the line end.
bool capture(void*, const char* bytes, size_t length) {
  std::string line(bytes, length);
  size_t at = line.find("zmxmondm:");
  size_t cut = line.find("  ", at);
  if (at == std::string::npos || cut == std::string::npos) std::abort();
  line = line.substr(cut + 2);
  const std::string end = platform::kLineEnd;
  if (line.size() < end.size() || line.compare(line.size() - end.size(), end.size(), end) != 0) std::abort();
  line.resize(line.size() - end.size());
  records.push_back(line);
  return true;
}

int logHandle;
void* openEmpty(const char*, int64_t* size) {
  *size = 0;
  return &logHandle;
}
void closeNothing(void*) {}

bool noSize(const char*, int64_t*) { return false; }

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  int32_t length;
  std::memcpy(&length, data, 4);
  const uint8_t* bytes = data + 4;
  const size_t available = size - 4;
  // A positive length never passes the bytes at hand; zero and negative
  // lengths come as they are.
  if (length > 0) length = static_cast<int32_t>(static_cast<uint32_t>(length) % (available + 1));

  platform::Services& os = platform::services();
  os.openLog = openEmpty;
  os.appendLog = capture;
  os.closeLog = closeNothing;
  os.fileSize = noSize;
  state.traceEnabled = 1;
  state.traceLog.setEnabled(true);
  records.clear();

  logBytes(available ? bytes : nullptr, length);

  char expect[64];
  std::snprintf(expect, sizeof expect, "Data length=%d", length);
  check(!records.empty() && records[0] == expect);
  if (length <= 0 || available == 0) {
    check(records.size() == 2 && records[1] == "logBytes() was passed 0 data");
    return 0;
  }
  const size_t lines = (static_cast<size_t>(length) + 11) / 12;
  check(records.size() == 2 + lines);
  check(records[1] == "   [ 0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09 0x0A 0x0B ]");
  for (size_t l = 0; l < lines; ++l) {
    std::string want = "     ";
    for (size_t i = l * 12; i < static_cast<size_t>(length) && i < l * 12 + 12; ++i) {
      std::snprintf(expect, sizeof expect, "0x%02X ", bytes[i]);
      want += expect;
    }
    check(records[2 + l] == want);
  }
  return 0;
}
