#include "substitutes/monap-live/livetext.h"

#include <vector>

#include "text/codepoint.h"
#include "text/compunicode.h"

namespace live {

std::string fromUtf16(const char16_t* units, size_t count) { return codepoint::fromUtf16(units, count); }

std::string fromCompUnicode(const unsigned char* text) {
  std::vector<char16_t> units;
  size_t i = 0;
  for (;;) {
    uint16_t unit;
    size_t n = compunicode::decodeUnit(text + i, &unit);
    if (n == 0) break;
    i += n;
    // A unit of zero would end the text for every later reader: drop it.
    if (unit != 0) units.push_back(unit);
  }
  return fromUtf16(units.data(), units.size());
}

std::u16string toUtf16(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const char32_t c = codepoint::nextCodePoint(utf8, i);
    if (c != 0) codepoint::appendUtf16(out, c);
  }
  return out;
}

std::string toCompUnicode(const std::string& utf8) {
  std::string out;
  unsigned char groups[3];
  for (char16_t unit : toUtf16(utf8)) {
    size_t n = compunicode::encodeUnit(unit, groups);
    out.append(reinterpret_cast<const char*>(groups), n);
  }
  return out;
}

std::string cleanUtf8(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) codepoint::appendUtf8(out, codepoint::nextCodePoint(text, i));
  return out;
}

std::string cleanName(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const char32_t c = codepoint::nextCodePoint(text, i);
    codepoint::appendUtf8(out, c < 0x20 || (c >= 0x7F && c <= 0x9F) ? codepoint::kReplacement : c);
  }
  return out;
}

}  // namespace live
