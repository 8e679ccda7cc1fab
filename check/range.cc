#include "check/range.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// A decimal read whole, with '.' whatever the locale: strtod follows
// LC_NUMERIC, which the program leaves at "C" (it never calls setlocale).
bool readNumber(const std::string& text, double& value) {
  if (text.empty() || text.find_first_not_of("0123456789.+-eE") != std::string::npos) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && errno == 0 && std::isfinite(value);
}

}  // namespace

bool parseRange(const std::string& text, Range& range, std::string& error) {
  range = Range();
  range.text = text;
  std::string rest = text;
  if (!rest.empty() && rest[0] == '@') {
    range.inside = true;
    rest.erase(0, 1);
  }
  const size_t colon = rest.find(':');
  if (colon == std::string::npos) {
    // "10": 0 to 10.
    range.hasEnd = true;
    if (!readNumber(rest, range.end)) {
      error = "not a range: " + text;
      return false;
    }
  } else {
    const std::string start = rest.substr(0, colon);
    const std::string end = rest.substr(colon + 1);
    if (start == "~") {
      range.hasStart = false;
    } else if (!start.empty() && !readNumber(start, range.start)) {
      error = "not a range: " + text;
      return false;
    }
    if (!end.empty()) {
      range.hasEnd = true;
      if (!readNumber(end, range.end)) {
        error = "not a range: " + text;
        return false;
      }
    }
  }
  if (range.hasStart && range.hasEnd && range.start > range.end) {
    error = "range start above its end: " + text;
    return false;
  }
  return true;
}

bool alerts(const Range& range, double value) {
  const bool within = (!range.hasStart || value >= range.start) && (!range.hasEnd || value <= range.end);
  return range.inside ? within : !within;
}
