// readSetting on any file content and any key, against a plain model of the
// line rules. The value buffer is exactly 260 bytes on the heap, so a write
// past it stops the run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "diag/settings.h"
#include "fuzz/diag/fake_file.h"

namespace {

std::optional<std::string> model(const std::string& text, const std::string& key) {
  if (key.empty()) return std::nullopt;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string content = text.substr(start, end - start);
    content = content.substr(0, content.find_first_of(std::string("#\r\0", 3)));
    start = end + 1;
    size_t p = content.find_first_not_of(" =");
    if (p == std::string::npos) continue;
    size_t keyEnd = content.find_first_of(" =", p);
    if (keyEnd == std::string::npos) keyEnd = content.size();
    if (content.compare(p, keyEnd - p, key) != 0) continue;
    size_t next = content.find_first_not_of(' ', keyEnd);
    if (next == std::string::npos || content[next] != '=') return std::nullopt;
    std::string value = content.substr(next + 1);
    size_t first = value.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    value = value.substr(first, value.find_last_not_of(' ') - first + 1);
    return value.substr(0, 259);
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzzfile::install(), true);
  (void)ready;
  if (size == 0) return 0;
  // First byte: the key's length; the key's bytes follow, then the file.
  size_t keyLength = data[0] % 16;
  if (keyLength > size - 1) keyLength = size - 1;
  std::string key(reinterpret_cast<const char*>(data + 1), keyLength);
  key = key.substr(0, key.find('\0'));
  fuzzfile::contents().assign(reinterpret_cast<const char*>(data + 1 + keyLength), size - 1 - keyLength);

  char* value = static_cast<char*>(calloc(260, 1));
  const char* got = readSetting("settings", key.c_str(), value);
  std::optional<std::string> want = model(fuzzfile::contents(), key);
  if (want.has_value() != (got != nullptr)) abort();
  if (got) {
    if (got != value) abort();
    if (want.value() != got) abort();
  }
  free(value);
  return 0;
}
