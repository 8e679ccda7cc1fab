// The value of a datapoint as -data prints it.
#pragma once

#include "text/str.h"

struct DataPoint;

// Into output, the value a valid datapoint carries: a number as "%0.2f" with
// the run-time locale's decimal separator; a string, which comes as
// CompUnicode, in the encoding chosen (CompUnicode, UTF-8, else the local
// code page). A number wins when the record carries both. False, with
// output untouched, when it carries neither.
bool valueText(const DataPoint* d, bool compUnicode, bool utf8, Str& output);
