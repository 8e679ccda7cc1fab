// The resident exporter's log: one line per event, time-stamped in UTC, to
// standard error (the journal under systemd, the console in the
// foreground) or to a file (the Windows service, which has neither). A file
// past kLogLimit is moved to a backup, its name with ".bak" in place of
// ".log" (or after it), as the tool's trace log is, so a client that makes it
// refuse all day cannot fill the disk.
#pragma once

#include <string>

constexpr long long kLogLimit = 1 << 20;

// Empty: standard error. Set before the first line.
void logTo(const std::string& file);
void logLine(const std::string& text);
