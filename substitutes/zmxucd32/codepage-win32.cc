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
  const std::wstring wide(units.begin(), units.end());
  const int length = static_cast<int>(wide.size());
  // A code page without a default character (UTF-8) reports what it cannot
  // carry through WC_ERR_INVALID_CHARS; the others through usedDefault, with
  // best-fit mappings (say é to e) turned off.
  const bool utf8 = GetACP() == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* used = utf8 ? nullptr : &usedDefault;
  const int size = WideCharToMultiByte(CP_ACP, flags, wide.data(), length, nullptr, 0, nullptr, used);
  if (size <= 0 || usedDefault) return false;
  std::string bytes(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_ACP, flags, wide.data(), length, &bytes[0], size, nullptr, used) != size ||
      usedDefault) {
    return false;
  }
  *text = std::move(bytes);
  return true;
}

}  // namespace zmxucd
