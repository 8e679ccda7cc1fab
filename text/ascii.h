// Case folding and white space of ASCII only, whatever the run-time
// library's locale. Option names, setting keys and monitor names are ASCII;
// by the time they are compared the locale may be the user's, whose tolower
// and strcasecmp fold other bytes too (under a Turkish locale 'I' becomes
// the dotless i).
#pragma once

#include <cstddef>
#include <string_view>

namespace ascii {

// The white space of the C locale's isspace: blank, \t, \n, \v, \f, \r.
constexpr bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr char toLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Same length and the same bytes once A-Z are folded to a-z; every other
// byte must match exactly.
constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (toLower(a[i]) != toLower(b[i])) return false;
  }
  return true;
}

}  // namespace ascii
