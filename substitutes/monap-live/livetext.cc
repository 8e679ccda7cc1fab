#include "substitutes/monap-live/livetext.h"

#include <vector>

#include "text/codepoint.h"
#include "text/compunicode.h"

namespace live {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One code point from UTF-8 at text[i]; advances i. Overlong forms,
// surrogates and cut sequences give U+FFFD and consume one byte.
char32_t nextCodePoint(const std::string& text, size_t& i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : 9;
  if (extra == 0) {
    ++i;
    return lead;
  }
  // A sequence cut short by the end of the text is as wrong as a bad lead.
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
  static const char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += extra + 1;
  return c;
}

}  // namespace

std::string fromUtf16(const char16_t* units, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    codepoint::appendUtf8(out, c);
  }
  return out;
}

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
    char32_t c = nextCodePoint(utf8, i);
    if (c == 0) continue;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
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
  for (size_t i = 0; i < text.size();) codepoint::appendUtf8(out, nextCodePoint(text, i));
  return out;
}

std::string cleanName(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const char32_t c = nextCodePoint(text, i);
    codepoint::appendUtf8(out, c < 0x20 || (c >= 0x7F && c <= 0x9F) ? kReplacement : c);
  }
  return out;
}

}  // namespace live
