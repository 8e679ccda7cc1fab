// The command line of zmxcheck: a command, its options, then the path's
// members (or, for export, configuration lines).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Options {
  std::string command;  // value, discover, check, export, batch, help, version
  uint32_t timeoutMs = 2000;
  std::string cim;  // --cim SPEC
  bool json = false;
  bool hasWarning = false, hasCritical = false, hasExpect = false;
  std::string warning, critical, label, uom, expect;
  std::string outputFile, configFile;
  // The members, empty ones left out, --cim's in front; for export the
  // configuration lines given as arguments.
  std::vector<std::string> members;
};

// False with what is wrong for a command line that is not one of zmxcheck's.
// inexact: the indexes of the arguments that UTF-8 could not carry as given
// (utf8Arguments); a file named by one of them is refused, as it would be
// another file.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error,
                  const std::vector<size_t>& inexact = {});
const char* usageText();
// One line: the program's name and version.
const char* versionText();
