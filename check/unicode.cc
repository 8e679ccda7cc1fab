#include "check/unicode.h"

#include <cstdio>

#include "text/codepoint.h"
#include "text/compunicode.h"

namespace unicode {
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
  for (size_t i = 0; i < text.size();) {
    const char32_t c = codepoint::nextUtf16(text.data(), text.size(), i);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      out += escape;
    } else {
      codepoint::appendUtf8(out, c);
    }
  }
  out += '"';
  return out;
}

}  // namespace unicode
