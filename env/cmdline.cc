#include "env/cmdline.h"

#include <cstdlib>
#include <cstring>

#include "env/pathtext.h"
#include "platform/path.h"
#include "platform/platform.h"
#include "text/ascii.h"

const char* const kInstallKey = "SOFTWARE\\Orvane\\Vestrion\\CurrentVersion";

namespace {

// Buffer sizes of the queries. A registry value longer than 255 characters
// does not fit and counts as absent; the current directory and the
// executable path are cut to what fits a 260-byte path with a file name.
constexpr size_t kRegistryValueSize = 256;
constexpr size_t kCurrentDirSize = 256;
constexpr size_t kModulePathSize = 255;
constexpr size_t kAtomNameSize = 1024;

// A value of the installation key with the trailing-backslash rule applied,
// or null when absent. A value that is not a full path (empty, "logs",
// ".\", "\x", "D:x") counts as absent: it would leave the files of the log
// directory to whatever the current directory is.
char* readInstallValue(const char* name) {
  char value[kRegistryValueSize] = {};
  if (!platform::services().readRegistryString(kInstallKey, name, value, sizeof value)) return nullptr;
  value[sizeof value - 1] = 0;
  if (!platform::isFullPath(value)) return nullptr;
  // The copy has room for the backslash that a 255-character value needs.
  return env::withTrailingBackslash(value);
}

// A drive root ("C:\", three characters) already ends in its backslash.
// When the current directory cannot be had or is too long, the text is
// empty, which names the current directory in a relative path.
char* currentDirectoryText() {
  char dir[kCurrentDirSize] = {};
  if (!platform::services().currentDirectory(dir, sizeof dir)) return env::copyText("");
  dir[sizeof dir - 1] = 0;
  if (strlen(dir) == 3) return env::copyText(dir);
  return env::joinText(dir, "\\");
}

// The atom number after "/XCL:", read as atol reads a number (blanks, a
// sign, digits); the low 16 bits name the atom. Digits wrap instead of
// overflowing.
uint16_t atomNumber(const char* text) {
  const char* p = text;
  while (ascii::isSpace(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  uint32_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
  if (negative) value = 0u - value;
  return static_cast<uint16_t>(value);
}

// The atom's text when the command line names a readable one, else null.
char* atomCommandLine(const char* line) {
  const char* xcl = strstr(line, "/XCL:");
  if (!xcl) return nullptr;
  char name[kAtomNameSize] = {};
  if (!platform::services().globalAtomName(atomNumber(xcl + 5), name, sizeof name)) return nullptr;
  name[sizeof name - 1] = 0;
  return env::copyText(name);
}

// What follows the program name. A quoted name runs to the next double quote
// (the rest starts behind it); an unquoted one to the first blank, which
// stays with the rest. Only a blank ends it, not a tab.
const char* afterProgramName(const char* line) {
  if (line[0] == '"') {
    const char* close = strchr(line + 1, '"');
    return close ? close + 1 : line + strlen(line);
  }
  const char* blank = strchr(line, ' ');
  return blank ? blank : line + strlen(line);
}

}  // namespace

CmdLine::CmdLine(bool scan) {
  if (!scan) return;
  const platform::Services& os = platform::services();

  currentDir = currentDirectoryText();

  char* line = os.commandLine();

  char module[kModulePathSize] = {};
  if (!os.moduleFileName(module, sizeof module)) module[0] = 0;
  module[sizeof module - 1] = 0;

  char* atomLine = line ? atomCommandLine(line) : nullptr;
  const char* scanned = atomLine ? atomLine : (line ? line : "");

  // An executable path that does not fit its buffer (or has no folder) gives
  // no program directory at all. The working directory does not stand in
  // for it: the switch file, the settings and the log would then be taken
  // from wherever the tool was started, which may be a folder others write.
  // Without it and without registry values there is no log directory, and
  // logDirPath leaves every path empty: tracing stays off.
  size_t dirLength = platform::afterLastSeparator(module);
  if (dirLength) programDir = env::copyPrefix(module, dirLength);

  dataDir = readInstallValue("Data");
  if (!dataDir && programDir) dataDir = env::copyText(programDir);
  logDir = readInstallValue("LogDir");
  if (!logDir && dataDir) logDir = env::copyText(dataDir);
  rootDir = readInstallValue("Root");
  if (!rootDir && programDir) rootDir = env::withTrailingBackslash(programDir);
  // The rule above sets the user's locale as a side effect, which formatted
  // numbers rely on for the rest of the run; without any directory to apply
  // it to, the locale is set all the same.
  if (!rootDir) env::useUsersLocale();
  if (rootDir) {
    tempDataDir = env::joinText(rootDir, "tempdata\\");
    prodDataDir = env::joinText(rootDir, "proddata\\");
  }

  const char* rest = afterProgramName(scanned);
  argText = env::copyText(rest);
  parse(rest);

  free(line);
  free(atomLine);
}

CmdLine::~CmdLine() = default;
