// For tests: which local code page ZMXUCD32 works with in this run, told
// from how it converts a few byte sequences. Tests of characters outside
// ASCII pick their rows by it.
#pragma once

#include <cstdint>
#include <vector>

#include "text/zmxucd32.h"

namespace zmxucd {

enum class CodePage { kAscii, kUtf8, kCp1252, kCp932, kOther };

// The UTF-16 code units of a local text, without the terminator; empty when
// ordinal 3 refuses it.
inline std::vector<uint16_t> utf16Of(const char* local) {
  const uint32_t count = zmxucdLocalToUtf16(local, nullptr, 0, kZmxucdFlags, kZmxucdReserved);
  if (count == 0) return {};
  std::vector<uint16_t> units(count);
  zmxucdLocalToUtf16(local, units.data(), count, kZmxucdFlags, kZmxucdReserved);
  units.pop_back();
  return units;
}

inline CodePage localCodePage() {
  using U = std::vector<uint16_t>;
  if (utf16Of("\xC3\xA9") == U{0xE9}) return CodePage::kUtf8;
  if (utf16Of("\x80") == U{0x20AC}) return CodePage::kCp1252;
  if (utf16Of("\x82\xA0") == U{0x3042}) return CodePage::kCp932;
  if (utf16Of("\xE9").empty() && utf16Of("A") == U{0x41}) return CodePage::kAscii;
  return CodePage::kOther;
}

inline const char* codePageName(CodePage page) {
  switch (page) {
    case CodePage::kAscii:
      return "ASCII";
    case CodePage::kUtf8:
      return "UTF-8";
    case CodePage::kCp1252:
      return "1252";
    case CodePage::kCp932:
      return "932";
    default:
      return "other";
  }
}

}  // namespace zmxucd
