#include "com/valuetext.h"

#include <cstdio>

#include "monapi/records.h"

bool valueText(const DataPoint* d, bool compUnicode, bool utf8, Str& output) {
  if (datapoint::flags(d) & datapoint::kNumericFlag) {
    // The buffer holds the longest double "%0.2f" can give (309 digits,
    // sign, separator, decimals), so a value is never cut.
    char text[400];
    std::snprintf(text, sizeof text, "%0.2f", datapoint::numeric(d));
    text[sizeof text - 1] = 0;
    output.assign(text);
    return true;
  }
  if (datapoint::flags(d) & datapoint::kStringFlag) {
    Str value(datapoint::string(d));
    value.fromCompUnicode();
    output.assign(value.text());
    if (compUnicode) {
      output.toCompUnicode();
    } else if (utf8) {
      output.toUtf8();
    }
    return true;
  }
  return false;
}
