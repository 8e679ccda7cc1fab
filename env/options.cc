// The option table of CmdLine. Names are compared without regard to case.
#include <cstring>

#include "env/cmdline.h"
#include "env/pathtext.h"
#include "text/ascii.h"

namespace {

using ascii::equalsIgnoringCase;

// A network address "IPX:<network>:<node>" is stored with a '.' between
// network and node: the 14th character becomes '.' when it is ':'.
void applyIpxRule(char* value) {
  if (!value || strlen(value) < 14) return;
  if (!equalsIgnoringCase(std::string_view(value, 3), "IPX")) return;
  if (value[13] == ':') value[13] = '.';
}

}  // namespace

void CmdLine::handleOption(const char* name, const char* value) {
  if (!name) name = "";
  if (equalsIgnoringCase(name, "INIT")) {
    initMode = 1;
    return;
  }
  if (equalsIgnoringCase(name, "MANAGER")) {
    managerMode = 1;
    return;
  }
  if (!value) return;

  struct Option {
    const char* name;
    env::Text* field;
  };
  const Option network[] = {{"N", &optionN}, {"N2", &optionN2}, {"N3", &optionN3}};
  for (const Option& option : network) {
    if (!equalsIgnoringCase(name, option.name)) continue;
    *option.field = env::copyText(value);
    optionNGiven = 1;
    applyIpxRule(*option.field);
    return;
  }

  const Option plain[] = {{"L", &optionL},   {"R", &optionR},   {"S", &optionS},  {"UID", &optionUID},
                          {"MN", &optionMN}, {"GN", &optionGN}, {"NDP", &dataDir}};
  for (const Option& option : plain) {
    if (!equalsIgnoringCase(name, option.name)) continue;
    // NDP takes the value as it stands: no backslash is appended, and the
    // log directory, derived from the data directory before, stays.
    *option.field = env::copyText(value);
    return;
  }
}
