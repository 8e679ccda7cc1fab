// The local code page on Windows: the ANSI code page (CP_ACP), as the
// agent's library has it. Under Wine it follows LANG (C.UTF-8 gives 1252,
// ja_JP.UTF-8 gives 932).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>

#include "substitutes/zmxucd32/codepage.h"

namespace zmxucd {

bool localToUnits(const std::string& text, std::u16string* units) {
  units->clear();
  if (text.empty()) return true;
  const int length = static_cast<int>(text.size());
  // MB_ERR_INVALID_CHARS: a lead byte without its trail byte, or a byte the
  // code page leaves undefined, fails instead of becoming a default char.
  const int count = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (count <= 0) return false;
  std::wstring wide(static_cast<size_t>(count), L'\0');
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, &wide[0], count) != count) {
    return false;
  }
  units->assign(wide.begin(), wide.end());
  return true;
}

bool unitsToLocal(const std::u16string& units, std::string* text) {
  text->clear();
  if (units.empty()) return true;
  std::wstring wide(units.begin(), units.end());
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
        wide[i] = L'?';
      }
    }
  }
  const int length = static_cast<int>(wide.size());
  // The code page's own default character ('?' in the ANSI code pages) for
  // what it cannot carry; best-fit mappings (say \uFF3C to '\\') turned off.
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int size = WideCharToMultiByte(CP_ACP, flags, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  std::string bytes(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_ACP, flags, wide.data(), length, &bytes[0], size, nullptr, nullptr) != size) {
    return false;
  }
  *text = std::move(bytes);
  return true;
}

}  // namespace zmxucd
