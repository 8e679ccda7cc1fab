// Thresholds in the range syntax of the Monitoring Plugins:
//   10      alert when the value is below 0 or above 10
//   10:     below 10           ~:10   above 10 (no lower end)
//   10:20   outside 10..20     @10:20 inside 10..20, ends included
#pragma once

#include <string>

struct Range {
  bool hasStart = true;  // false for "~"
  double start = 0;
  bool hasEnd = false;  // false for "10:"
  double end = 0;
  bool inside = false;  // "@": alert inside the range
  std::string text;     // as given, for the performance data
};

// False, with what is wrong in error, for a text that is no range (an empty
// one, a start above the end, a number that does not read whole).
bool parseRange(const std::string& text, Range& range, std::string& error);
// True when the value calls for the range's alert.
bool alerts(const Range& range, double value);
