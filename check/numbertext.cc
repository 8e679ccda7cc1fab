#include "check/numbertext.h"

#include <charconv>
#include <cmath>

std::string numberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // The longest fixed text of a double is the smallest subnormal's:
  // "0." and 323 zeros before its digits, 1074 digits after the point in
  // all; a sign and DBL_MAX's 309 digits fit in that too.
  char buffer[1100];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, r.ptr);
}
