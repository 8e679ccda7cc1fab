// CmdLine: the process's surroundings, gathered once at construction: the
// current and executable directories, the agent's data, log and root
// directories from the installation registry key, and the options of the
// command line (response files with '@', a replacement command line held in
// a global atom named by "/XCL:").
#pragma once

#include <cstdint>

#include "env/pathtext.h"

// Registry key of the agent's installation under HKEY_LOCAL_MACHINE.
extern const char* const kInstallKey;

class CmdLine {
 public:
  explicit CmdLine(bool scan);
  virtual ~CmdLine();
  CmdLine(const CmdLine&) = delete;
  CmdLine& operator=(const CmdLine&) = delete;

  // Scans a command-line text and hands every token to handleOption.
  void parse(const char* text);
  // name: the option name ("" for a plain token); value: null when absent.
  virtual void handleOption(const char* name, const char* value);

  // The agent's CmdLine, field for field, in its order and with its types
  // (flags as 32-bit ints). The tool reads only logDir; the rest is
  // gathered as the agent gathers it, and the scan's tests and zmx_envprobe
  // check every field. Texts are in the ANSI code page, or null.
  int32_t optionNGiven = 0;
  int32_t managerMode = 0;
  env::Text optionN;
  env::Text optionN2;
  env::Text optionN3;
  env::Text optionL;
  env::Text optionR;
  env::Text programDir;
  env::Text currentDir;
  env::Text rootDir;
  env::Text prodDataDir;
  env::Text tempDataDir;
  env::Text optionS;
  env::Text optionUID;
  env::Text argText;
  int32_t initMode = 0;
  env::Text optionMN;
  env::Text optionGN;
  env::Text dataDir;
  env::Text logDir;
  int32_t responseFileFailed = 0;

 private:
  // Response files being expanded by one top-level parse, and how many were
  // read; bounds the nesting (see scan.cc).
  struct ScanState;
  void parseNested(const char* text, ScanState& state);
  void readResponseFile(const char* name, ScanState& state);
};

// Writes the log directory followed by fileName into buffer (260 bytes,
// zero-filled by the caller) and returns buffer. The first call creates the
// process-wide CmdLine, destroyed at process exit. When the two together do
// not fit in 259 characters, or when there is no log directory, the buffer
// is left empty: a cut name could name some other file, the directory alone
// would pass an existence test, the bare name would be the working
// directory's file.
char* logDirPath(char* buffer, const char* fileName);
