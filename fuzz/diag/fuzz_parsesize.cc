// parseSize against a wide model, and the size limit the settings give:
// always a positive count, whatever the text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "diag/settings.h"
#include "fuzz/diag/fake_file.h"

namespace {

int64_t model(const std::string& text) {
  size_t p = 0;
  while (p < text.size() && (text[p] == ' ' || (text[p] >= '\t' && text[p] <= '\r'))) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  long double n = 0;
  for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) n = n * 10 + (text[p] - '0');
  size_t letter = text.find_first_of("KkMm");
  if (letter != std::string::npos) n *= (text[letter] == 'K' || text[letter] == 'k') ? 1024 : 1048576;
  if (negative) n = -n;
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int64_t>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzzfile::install(), true);
  (void)ready;
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  const int32_t parsed = parseSize(text.c_str());
  if (parsed != model(text)) abort();

  fuzzfile::contents() = "FileMax=" + text;
  const int32_t fileMax = fileMaxSetting("settings");
  if (fileMax <= 0) abort();
  if (fileMax / 1024 * 1024 < 0) abort();
  return 0;
}
