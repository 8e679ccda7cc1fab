// The steps of an export that the resident exporter shares with the export
// command: its configuration lines, the series they stand for (each {label}
// listed), and the exposition of their values. One writer of the text for
// both, so that a scrape and the file carry the same families and lines.
#pragma once

#include <string>
#include <vector>

#include "check/exposition.h"
#include "check/monitors.h"
#include "check/options.h"

// One series of the export: its metric, labels and path, and the line it
// comes from. Unlisted: a listing on its way failed (planExport's own).
struct Planned {
  std::string metric, help;
  double scale = 1;  // the line's *FACTOR
  std::vector<std::pair<std::string, std::string>> labels;
  Request request;
  int line = 0;
  bool listed = true;
};

// The lines of --config FILE or of the arguments; false with the reason
// (a usage error) when they cannot be read or parsed.
bool exportLines(const Options& options, std::vector<MetricLine>& lines, std::string& error);
// The series of the lines, each {label} replaced by every node listed
// there; a listing that fails adds its reason to failures and its
// zmxcheck_up 0 to up, and leaves that branch out. A series that an earlier
// line gives already is left out, with its reason in failures.
void planExport(Monitors& monitors, const std::vector<MetricLine>& lines, std::vector<Planned>& planned,
                std::vector<std::string>& failures, std::vector<Sample>& up);
// The exposition of the series as read (request.ok, value, reason), with
// the listing's up samples after them; failures gains the reason of every
// series without a value.
std::string exportText(const std::vector<Planned>& planned, std::vector<std::string>& failures, std::vector<Sample> up);
