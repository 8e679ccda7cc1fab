// Texts between the engines (UTF-8, JSON) and the monitor API (CompUnicode,
// text/compunicode.h). Unlike the tool's UTF-8 (text/utf8.h), which keeps
// every UTF-16 code unit on its own, these join surrogate pairs into one
// four-byte sequence both ways: engines store and compare real UTF-8.
#pragma once

#include <string>

namespace unicode {

// UTF-8 to UTF-16. A byte that starts no well-formed sequence (a stray
// continuation byte, an overlong form, a surrogate's three bytes) gives
// U+FFFD for itself alone.
std::u16string fromUtf8(const std::string& text);
// UTF-16 to UTF-8, a lone surrogate as U+FFFD.
std::string toUtf8(const std::u16string& text);

// CompUnicode up to its zero byte; a U+0000 among the code units cannot be
// written (the zero byte would end the text) and is left out.
std::u16string fromCompUnicode(const char* text);
std::string toCompUnicode(const std::u16string& text);

// A JSON string with its quotes: '"' and '\' escaped, every control
// character (below 0x20, and 0x7F) as \u00XX, other characters as UTF-8,
// a lone surrogate as U+FFFD, as every other text of ours gives it (JSON's
// grammar allows its \uXXXX escape, but jq and Zabbix refuse the document).
std::string jsonQuoted(const std::u16string& text);

}  // namespace unicode
