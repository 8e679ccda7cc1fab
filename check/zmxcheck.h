// zmxcheck: the agent's monitors in the forms monitoring engines take.
// value: one monitor's value; discover: the nodes under a branch as
// discovery JSON; check: a Monitoring Plugins check; export: monitors as a
// Prometheus text file, replaced atomically; batch: many monitors as one
// JSON document (check/batch.h).
#pragma once

#include <string>
#include <vector>

// Exit codes of value, discover and export; check uses the plugins' 0-3.
constexpr int kDone = 0, kNoValue = 1, kNotReady = 2, kUsage = 3, kNotWritten = 4, kNoMemory = 5;
constexpr int kOk = 0, kWarning = 1, kCritical = 2, kUnknown = 3;

struct Outcome {
  int code = kDone;
  std::string out;  // standard output, bytes as written
  std::string err;  // standard error: one line per reason
};

// The run for the arguments after the program's name (UTF-8). Writes only
// the export's file; what goes to the standard streams is in the outcome.
// inexact: as parseOptions takes it.
Outcome runZmxcheck(const std::vector<std::string>& args, const std::vector<size_t>& inexact = {});
// The line on standard error for a reason of a command. value and discover
// are what Zabbix items run: the agent joins standard error to the output,
// and the shipped template's error check turns the line into the item's
// error, so their prefix is the one Zabbix itself gives unsupported items.
// Any other command (export, run by a scheduler whose mail or journal shows
// the line; no command at all) says "zmxcheck: ".
std::string reasonLine(const std::string& reason, const std::string& command = "value");
