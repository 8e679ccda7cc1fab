#include "check/unicode.h"

#include <cstdio>

#include "text/codepoint.h"
#include "text/compunicode.h"

namespace unicode {
namespace {

bool isHigh(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool isLow(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

}  // namespace

std::u16string fromUtf8(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) codepoint::appendUtf16(out, codepoint::nextCodePoint(text, i));
  return out;
}

std::string toUtf8(const std::u16string& text) { return codepoint::fromUtf16(text.data(), text.size()); }

std::u16string fromCompUnicode(const char* text) {
  std::u16string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  for (;;) {
    uint16_t unit;
    size_t n = compunicode::decodeUnit(p, &unit);
    if (n == 0) break;
    p += n;
    if (unit != 0) out += static_cast<char16_t>(unit);
  }
  return out;
}

std::string toCompUnicode(const std::u16string& text) {
  std::string out;
  unsigned char groups[3];
  for (char16_t c : text) {
    if (c == 0) continue;
    size_t n = compunicode::encodeUnit(c, groups);
    out.append(reinterpret_cast<const char*>(groups), n);
  }
  return out;
}

std::string jsonQuoted(const std::u16string& text) {
  std::string out = "\"";
  char escape[8];
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      out += escape;
    } else if (isHigh(c) && i + 1 < text.size() && isLow(text[i + 1])) {
      out += toUtf8(text.substr(i, 2));
      ++i;
    } else {
      codepoint::appendUtf8(out, isHigh(c) || isLow(c) ? char32_t{0xFFFD} : char32_t{c});
    }
  }
  out += '"';
  return out;
}

}  // namespace unicode
