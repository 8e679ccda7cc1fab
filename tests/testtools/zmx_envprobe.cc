// Prints the fields of a CmdLine built from this process's surroundings as
// "name=value" lines ("(none)" for a missing text), then the log path that
// logDirPath gives for "zmxmonit.log" and 1.5 formatted with two decimals,
// which shows the locale the construction left in force.
#include <cstdio>

#include "env/cmdline.h"

namespace {

void show(const char* name, const char* text) { printf("%s=%s\n", name, text ? text : "(none)"); }
void show(const char* name, int value) { printf("%s=%d\n", name, value); }

}  // namespace

int main() {
  CmdLine env(true);
  show("currentDir", env.currentDir);
  show("programDir", env.programDir);
  show("dataDir", env.dataDir);
  show("logDir", env.logDir);
  show("rootDir", env.rootDir);
  show("tempDataDir", env.tempDataDir);
  show("prodDataDir", env.prodDataDir);
  show("argText", env.argText);
  show("optionNGiven", env.optionNGiven);
  show("optionN", env.optionN);
  show("optionN2", env.optionN2);
  show("optionN3", env.optionN3);
  show("optionL", env.optionL);
  show("optionR", env.optionR);
  show("optionS", env.optionS);
  show("optionUID", env.optionUID);
  show("optionMN", env.optionMN);
  show("optionGN", env.optionGN);
  show("initMode", env.initMode);
  show("managerMode", env.managerMode);
  show("responseFileFailed", env.responseFileFailed);
  char path[260] = {};
  show("logDirPath", logDirPath(path, "zmxmonit.log"));
  printf("decimal=%.2f\n", 1.5);
  return 0;
}
