#include "check/options.h"

#include <algorithm>

#include "check/ciminstance.h"

namespace {

// Seconds as a decimal with at most three decimals, 0 to 3600: the wait is
// counted in whole milliseconds, and an hour is beyond any engine's
// command timeout.
bool readSeconds(const std::string& text, uint32_t& ms) {
  uint64_t whole = 0, fraction = 0;
  size_t i = 0, digits = 0, decimals = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 5; ++i, ++digits)
    whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
  if (digits == 0) return false;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9' && decimals < 3; ++i, ++decimals)
      fraction = fraction * 10 + static_cast<uint64_t>(text[i] - '0');
    if (decimals == 0) return false;
    for (size_t k = decimals; k < 3; ++k) fraction *= 10;
  }
  if (i != text.size() || whole > 3600 || (whole == 3600 && fraction > 0)) return false;
  ms = static_cast<uint32_t>(whole * 1000 + fraction);
  return true;
}

// A unit of measure as performance data allows one: letters, '%' and '/'
// (s, %, B, KB, c, B/s), nothing that the data's own syntax uses.
bool validUom(const std::string& uom) {
  for (char c : uom) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '%' || c == '/')) return false;
  }
  return !uom.empty();
}

// The options of a command that take a value; an option that is not one of
// them is named as unknown, wherever it stands.
bool takesValue(const std::string& command, const std::string& option) {
  if (option == "--timeout") return command != "discover";
  if (option == "--cim") return command != "export";
  if (command == "check") return option == "-w" || option == "-c" || option == "-l" || option == "-u" || option == "-e";
  if (command == "export") return option == "-o" || option == "--config";
  if (command == "batch") return option == "--config";
  return false;
}

}  // namespace

// ZMX_VERSION: the release's version, project() in CMakeLists.txt.
const char* versionText() { return "zmxcheck " ZMX_VERSION "\n"; }

const char* usageText() {
  return "zmxcheck " ZMX_VERSION
         ": the agent's resource monitors for monitoring engines\n"
         "usage:\n"
         "  zmxcheck value    [--timeout SEC] [--cim SPEC] [--] MEMBER...\n"
         "  zmxcheck discover [--json] [--cim SPEC] [--] [MEMBER...]\n"
         "  zmxcheck check    [-w RANGE] [-c RANGE] [-l LABEL] [-u UOM] [-e TEXT]\n"
         "                    [--timeout SEC] [--cim SPEC] [--] MEMBER...\n"
         "  zmxcheck export   -o FILE [--timeout SEC] (--config FILE | LINE...)\n"
         "  zmxcheck batch    [--timeout SEC] (--config FILE | LINE...)\n"
         "  zmxcheck --help | --version\n"
         "--cim CLASS, CLASS=@ or CLASS.KEY=VALUE puts DUNMORL, ROOT\\CIMV2 and the\n"
         "class or the instance (CLASS.KEY=\"VALUE\") before the members. --timeout\n"
         "bounds the wait for values (seconds, default 2). Exit codes: 0 done, 1 no\n"
         "value, 2 library not ready, 3 bad command line, 4 output not written, 5 no\n"
         "memory; check: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN. More in the program's\n"
         "folder: man/man1/zmxcheck.1 (Linux), zmxcheck.txt (Windows).\n";
}

bool parseOptions(const std::vector<std::string>& args, Options& o, std::string& error,
                  const std::vector<size_t>& inexact) {
  o = Options();
  if (args.empty()) {
    error = "usage: a command is needed (value, discover, check, export, batch); zmxcheck --help shows them";
    return false;
  }
  o.command = args[0];
  if (o.command == "--help" || o.command == "-h" || o.command == "help") {
    o.command = "help";
    return true;
  }
  if (o.command == "--version" || o.command == "-V") {
    o.command = "version";
    return true;
  }
  if (o.command != "value" && o.command != "discover" && o.command != "check" && o.command != "export" &&
      o.command != "batch") {
    error = "usage: unknown command " + o.command + "; zmxcheck --help shows the commands";
    return false;
  }
  // batch reads the lines export does and prints them instead.
  const bool isBatch = o.command == "batch";
  const bool isExport = o.command == "export" || isBatch;
  size_t i = 1;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a.empty() || a[0] != '-') break;
    // Every option but --json takes the next argument as its value.
    if (a == "--json" && o.command == "discover") {
      o.json = true;
      continue;
    }
    // Asked for among the options too (zmxcheck value --help): a member
    // that begins with '-' comes after "--".
    if (a == "--help" || a == "-h") {
      o.command = "help";
      return true;
    }
    if (!takesValue(o.command, a)) {
      error = "usage: unknown option " + a + " for " + o.command + "; zmxcheck --help shows the options";
      return false;
    }
    if (i + 1 >= args.size()) {
      error = "usage: " + a + " needs a value";
      return false;
    }
    const std::string& v = args[++i];
    const bool isFile = isExport && (a == "-o" || a == "--config");
    if (isFile && std::find(inexact.begin(), inexact.end(), i) != inexact.end()) {
      error = "usage: " + a + " names a file that cannot be written as given (a lone surrogate): " + v;
      return false;
    }
    if (a == "--timeout") {
      if (!readSeconds(v, o.timeoutMs)) {
        error = "usage: --timeout takes seconds from 0 to 3600: " + v;
        return false;
      }
    } else if (a == "--cim") {
      if (v.empty()) {
        error = "usage: --cim needs a class";
        return false;
      }
      o.cim = v;
    } else if (a == "-w") {
      o.hasWarning = true, o.warning = v;
    } else if (a == "-c") {
      o.hasCritical = true, o.critical = v;
    } else if (a == "-l") {
      o.label = v;
    } else if (a == "-u") {
      if (!validUom(v)) {
        error = "usage: not a unit of measure: " + v;
        return false;
      }
      o.uom = v;
    } else if (a == "-e") {
      o.hasExpect = true, o.expect = v;
    } else if (a == "-o") {
      o.outputFile = v;
    } else {  // --config
      o.configFile = v;
    }
  }
  if (!o.cim.empty()) {
    o.members.push_back("DUNMORL");
    o.members.push_back("ROOT\\CIMV2");
    o.members.push_back(cimMember(o.cim));
  }
  // The Zabbix agent hands empty key parameters on as empty arguments.
  for (; i < args.size(); ++i)
    if (!args[i].empty()) o.members.push_back(args[i]);

  if (isExport) {
    if (!isBatch && o.outputFile.empty()) {
      error = "usage: export needs -o FILE";
      return false;
    }
    if (o.configFile.empty() == o.members.empty()) {
      error = "usage: " + o.command + " takes either --config FILE or configuration lines";
      return false;
    }
  } else if (o.command != "discover" && o.members.empty()) {
    error = "usage: no monitor given";
    return false;
  }
  return true;
}
