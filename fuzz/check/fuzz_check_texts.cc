// zmxcheck's text handling on arbitrary bytes, against properties rather
// than a second implementation:
// - a configuration parses or is refused with a "line N: " reason; what
//   parses, written back with every member quoted, parses to the same words;
// - UTF-8 that reads back whole survives the trip through UTF-16 and
//   CompUnicode; any bytes come out as well-formed UTF-8;
// - a JSON string holds no raw control character and no unescaped quote;
// - a double's text has no exponent and reads back as the same double;
// - a range parses or is refused with a reason, and never crashes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "check/exposition.h"
#include "check/numbertext.h"
#include "check/range.h"
#include "check/unicode.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::string quoted(const std::string& member) {
  std::string out = "\"";
  for (char c : member) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void configuration(const std::string& text) {
  std::vector<MetricLine> lines;
  std::string error;
  if (!parseConfig(text, lines, error)) {
    check(error.compare(0, 5, "line ") == 0);
    return;
  }
  for (const MetricLine& line : lines) {
    std::string again = line.name;
    for (const MetricLine::Word& word : line.words)
      again += " " + (word.isLabel ? "{" + word.text + "}" : quoted(word.text));
    MetricLine reparsed;
    // A member that holds a line feed cannot come from one line of a file.
    if (again.find('\n') != std::string::npos) continue;
    check(parseMetricLine(again, 1, reparsed, error));
    check(reparsed.name == line.name && reparsed.words.size() == line.words.size());
    for (size_t i = 0; i < line.words.size(); ++i) {
      check(reparsed.words[i].isLabel == line.words[i].isLabel && reparsed.words[i].text == line.words[i].text);
    }
  }
}

void texts(const std::string& bytes) {
  const std::u16string units = unicode::fromUtf8(bytes);
  const std::string utf8 = unicode::toUtf8(units);
  // Well-formed output reads back to itself.
  check(unicode::toUtf8(unicode::fromUtf8(utf8)) == utf8);
  if (utf8 == bytes) {
    const std::string cu = unicode::toCompUnicode(units);
    check(std::strlen(cu.c_str()) == cu.size());
    std::u16string back = unicode::fromCompUnicode(cu.c_str());
    std::u16string withoutZeros;
    for (char16_t c : units)
      if (c) withoutZeros += c;
    check(back == withoutZeros);
  }
  const std::string json = unicode::jsonQuoted(units);
  check(json.size() >= 2 && json.front() == '"' && json.back() == '"');
  // Well-formed UTF-8 throughout, which JSON readers insist on.
  check(unicode::toUtf8(unicode::fromUtf8(json)) == json);
  for (size_t i = 1; i + 1 < json.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(json[i]);
    check(c >= 0x20 && c != 0x7F);
    if (c == '\\') {
      ++i;  // the escaped character
    } else {
      check(c != '"');
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const double value = in.ConsumeFloatingPoint<double>();
  const std::string number = numberText(value);
  if (std::isfinite(value)) {
    check(number.find_first_of("eE") == std::string::npos);
    check(std::strtod(number.c_str(), nullptr) == value);
  }
  Range range;
  std::string error;
  if (!parseRange(in.ConsumeRandomLengthString(32), range, error)) check(!error.empty());
  const std::string rest = in.ConsumeRemainingBytesAsString();
  configuration(rest);
  texts(rest);
  return 0;
}
