// zmxcheck batch: many monitors read in one run, printed as one JSON
// document for an engine's master item to take apart.
//
// Each configuration line (the export's form, check/exposition.h) gives one
// member of the document, named after the line:
//   NAME "M" "M" "LEAF"       "NAME":{"value":12.5}, or {"error":"reason"}
//   NAME "M" {label} "LEAF"   "NAME":[{"id":..,"name":..,"gui_name":..,
//                                      "value":..}, ...] one per node there
//   NAME "M" "M" {label}      "NAME":[{"id":..,"name":..,"gui_name":..}]:
//                             the listing alone, for discovery
// A listing that fails gives "NAME":{"error":"reason"}. CIM instances add
// cim_class, cim_key and cim_value. "id" is the node's name with every byte
// but [A-Za-z0-9] written _XX (hex): an engine can put it in a key or a
// JSONPath filter as it is, whatever the name holds.
#pragma once

#include <string>
#include <vector>

#include "check/exposition.h"
#include "check/zmxcheck.h"

// False with why for lines that give no document: a name twice, or more
// than one {label} in a line.
bool checkBatchLines(const std::vector<MetricLine>& lines, std::string& error);
// The document; kNoValue when some monitor or listing gave no value (the
// document says which), kNotReady without the library.
Outcome batch(const std::vector<MetricLine>& lines, uint32_t timeoutMs);
// The node's id as above.
std::string nodeId(const std::string& name);
