// The local 8-bit code page of our ZMXUCD32 substitute, one file per
// operating system: codepage-win32.cc (the ANSI code page) and
// codepage-posix.cc (the character set of the environment's locale).
#pragma once

#include <string>

namespace zmxucd {

// Local text (without its terminator) to UTF-16 code units. False when a
// byte sequence is not a character of the code page or has no UTF-16
// mapping.
bool localToUnits(const std::string& text, std::u16string* units);

// UTF-16 code units to local text, as the system's own conversion makes
// it: a character the code page cannot carry, and a surrogate that is not
// part of a pair, become the default character '?'. No best-fit character
// is put in its place (a full-width solidus must not become a '\\' nor an
// accented letter its base letter); a pair stands for one character and
// gives one '?'. False only when the code page itself cannot be used.
bool unitsToLocal(const std::u16string& units, std::string* text);

}  // namespace zmxucd
