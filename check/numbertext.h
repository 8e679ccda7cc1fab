// A double as engines read it: '.' as the decimal point whatever the locale,
// in plain decimal notation (no exponent: Monitoring Plugins performance
// data allows none), with the fewest digits that read back as the same
// double ("12.5", "25272991744", "0.1", "-0").
#pragma once

#include <string>

// The text of a finite value; "NaN", "+Inf", "-Inf" otherwise (as the
// Prometheus text format writes them).
std::string numberText(double value);
