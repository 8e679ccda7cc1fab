// UTF-8 and UTF-16 of whole code points, U+0000 to U+10FFFF, four UTF-8
// bytes or a surrogate pair for those above the BMP. The tool's own UTF-8
// (utf8.h) encodes 16-bit code units one by one; the programs that hand text
// to other software (zmxcheck, the live zmxmonap) read and write code points
// here, so that both clean text the same way.
#pragma once

#include <cstddef>
#include <string>

namespace codepoint {

constexpr char32_t kReplacement = 0xFFFD;

inline void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

inline void appendUtf16(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  } else {
    out += static_cast<char16_t>(c);
  }
}

// One code point from UTF-8 at text[i]; advances i. A bad lead byte, an
// overlong form, a surrogate, a value above U+10FFFF and a sequence cut short
// by the end of the text give U+FFFD and consume one byte.
inline char32_t nextCodePoint(const std::string& text, size_t& i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : 9;
  if (extra == 0) {
    ++i;
    return lead;
  }
  if (extra == 9 || i + extra >= text.size()) {
    ++i;
    return kReplacement;
  }
  char32_t c = lead & (0x3F >> extra);
  for (size_t k = 1; k <= extra; ++k) {
    const unsigned char b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    c = c << 6 | (b & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += extra + 1;
  return c;
}

// The code point of UTF-16 at units[i], i moved past it: a surrogate pair
// joined, a lone surrogate U+FFFD.
inline char32_t nextUtf16(const char16_t* units, size_t count, size_t& i) {
  char32_t c = units[i++];
  if (c >= 0xD800 && c <= 0xDBFF && i < count && units[i] >= 0xDC00 && units[i] <= 0xDFFF) {
    c = 0x10000 + ((c - 0xD800) << 10) + (units[i++] - 0xDC00);
  } else if (c >= 0xD800 && c <= 0xDFFF) {
    c = kReplacement;
  }
  return c;
}

// UTF-8 of UTF-16 code units: surrogate pairs joined, a lone surrogate
// U+FFFD.
inline std::string fromUtf16(const char16_t* units, size_t count) {
  std::string out;
  for (size_t i = 0; i < count;) appendUtf8(out, nextUtf16(units, count, i));
  return out;
}

}  // namespace codepoint
