// Text helpers of the live monitor library: the CompUnicode members the tool
// sends and the names we send back, turned to and from UTF-8, which is the
// form every name has inside the library.
#pragma once

#include <cstddef>
#include <string>

namespace live {

// UTF-8 from CompUnicode text ended by a zero byte. Surrogate pairs are
// joined; a lone surrogate becomes U+FFFD.
std::string fromCompUnicode(const unsigned char* text);
// CompUnicode (without the terminating zero) from UTF-8.
std::string toCompUnicode(const std::string& utf8);
// The text with every byte that does not start or continue a well-formed
// UTF-8 sequence replaced by U+FFFD. Names read from the system pass through
// it so that a listed name, sent back by the tool, matches itself.
std::string cleanUtf8(const std::string& text);
// A name as the library hands it out (a process, interface, disk or service
// name): cleanUtf8, and every control character, C0 (a line feed, a tab), DEL
// and C1, replaced by U+FFFD as well, so that no name can break the lines of
// the caller's listing.
std::string cleanName(const std::string& text);
// UTF-8 from UTF-16 code units (the wide names of Windows), and back
// (zero code points left out, as in CompUnicode).
std::string fromUtf16(const char16_t* units, size_t count);
std::u16string toUtf16(const std::string& utf8);

}  // namespace live
