#include "check/unicode.h"

#include <cstdio>

#include "text/codepoint.h"
#include "text/compunicode.h"

namespace unicode {
namespace {

bool isHigh(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool isLow(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// The code point that starts at text[i] and its length in bytes; 0 when the
// bytes there are no well-formed sequence.
size_t decode(const std::string& text, size_t i, uint32_t& c) {
  const unsigned char b = static_cast<unsigned char>(text[i]);
  size_t n;
  uint32_t min;
  if (b < 0x80) {
    c = b;
    return 1;
  } else if (b >= 0xC2 && b < 0xE0) {
    n = 2, c = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b < 0xF0) {
    n = 3, c = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b < 0xF5) {
    n = 4, c = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char t = static_cast<unsigned char>(text[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    c = c << 6 | (t & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return 0;
  return n;
}

}  // namespace

std::u16string fromUtf8(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    uint32_t c;
    size_t n = decode(text, i, c);
    if (n == 0) {
      c = 0xFFFD;
      n = 1;
    }
    i += n;
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string toUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (isHigh(text[i]) && i + 1 < text.size() && isLow(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (isHigh(text[i]) || isLow(text[i])) {
      c = 0xFFFD;
    }
    codepoint::appendUtf8(out, c);
  }
  return out;
}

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
    } else if (c < 0x20 || c == 0x7F ||
               ((isHigh(c) || isLow(c)) && !(isHigh(c) && i + 1 < text.size() && isLow(text[i + 1])))) {
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      out += escape;
    } else if (isHigh(c)) {
      out += toUtf8(text.substr(i, 2));
      ++i;
    } else {
      codepoint::appendUtf8(out, c);
    }
  }
  out += '"';
  return out;
}

}  // namespace unicode
