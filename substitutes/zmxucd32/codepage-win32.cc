// The local code page on Windows: the ANSI code page (CP_ACP), as the
// agent's library has it. Under Wine it follows LANG (C.UTF-8 gives 1252,
// ja_JP.UTF-8 gives 932).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "substitutes/zmxucd32/codepage.h"

namespace zmxucd {

bool localToUnits(const char* text, size_t length, Units* units) {
  units->clear();
  if (length == 0) return true;
  const int size = static_cast<int>(length);
  // MB_ERR_INVALID_CHARS: a lead byte without its trail byte, or a byte the
  // code page leaves undefined, fails instead of becoming a default char.
  const int count = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, size, nullptr, 0);
  if (count <= 0) return false;
  Buffer<wchar_t> wide;
  if (!wide.resize(static_cast<size_t>(count))) return false;
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, size, wide.data(), count) != count) return false;
  if (!units->resize(wide.size())) return false;
  for (size_t i = 0; i < wide.size(); ++i) units->data()[i] = static_cast<uint16_t>(wide[i]);
  return true;
}

bool unitsToLocal(const uint16_t* units, size_t count, Bytes* text) {
  text->clear();
  if (count == 0) return true;
  Buffer<wchar_t> wide;
  if (!wide.resize(count)) return false;
  for (size_t i = 0; i < count; ++i) wide.data()[i] = static_cast<wchar_t>(units[i]);
  // UTF-8 has no default character: Windows puts U+FFFD for a lone
  // surrogate there. It becomes '?' here first, as in every other code page.
  const bool utf8 = GetACP() == CP_UTF8;
  if (utf8) {
    for (size_t i = 0; i < wide.size(); ++i) {
      const bool high = wide[i] >= 0xD800 && wide[i] <= 0xDBFF;
      const bool low = wide[i] >= 0xDC00 && wide[i] <= 0xDFFF;
      if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
        ++i;
      } else if (high || low) {
        wide.data()[i] = L'?';
      }
    }
  }
  const int length = static_cast<int>(wide.size());
  // The code page's own default character ('?' in the ANSI code pages) for
  // what it cannot carry; best-fit mappings (say \uFF3C to '\\') turned off.
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int size = WideCharToMultiByte(CP_ACP, flags, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  if (!text->resize(static_cast<size_t>(size))) return false;
  if (WideCharToMultiByte(CP_ACP, flags, wide.data(), length, text->data(), size, nullptr, nullptr) != size) {
    text->clear();
    return false;
  }
  return true;
}

}  // namespace zmxucd
