// The option table of CmdLine. Names are compared without regard to case.
#include <cstring>

#include "env/cmdline.h"
#include "env/pathtext.h"

namespace {

// ASCII only: option names are ASCII, and the run-time library's locale may
// already be the user's, whose case folding of other bytes varies.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (upper(*a) != upper(*b)) return false;
    if (*a == 0) return true;
  }
}

// A network address "IPX:<network>:<node>" is stored with a '.' between
// network and node: the 14th character becomes '.' when it is ':'.
void applyIpxRule(char* value) {
  if (!value || strlen(value) < 14) return;
  if (upper(value[0]) != 'I' || upper(value[1]) != 'P' || upper(value[2]) != 'X') return;
  if (value[13] == ':') value[13] = '.';
}

}  // namespace

void CmdLine::handleOption(const char* name, const char* value) {
  if (!name) name = "";
  if (sameName(name, "INIT")) {
    initMode = 1;
    return;
  }
  if (sameName(name, "MANAGER")) {
    managerMode = 1;
    return;
  }
  if (!value) return;

  struct Option {
    const char* name;
    char** field;
  };
  const Option network[] = {{"N", &optionN}, {"N2", &optionN2}, {"N3", &optionN3}};
  for (const Option& option : network) {
    if (!sameName(name, option.name)) continue;
    env::replaceText(*option.field, value);
    optionNGiven = 1;
    applyIpxRule(*option.field);
    return;
  }

  const Option plain[] = {{"L", &optionL},   {"R", &optionR},   {"S", &optionS},  {"UID", &optionUID},
                         {"MN", &optionMN}, {"GN", &optionGN}, {"NDP", &dataDir}};
  for (const Option& option : plain) {
    if (!sameName(name, option.name)) continue;
    // NDP takes the value as it stands: no backslash is appended, and the
    // log directory, derived from the data directory before, stays.
    env::replaceText(*option.field, value);
    return;
  }
}
