// zmx_atomrun <atom text> <program> [argument ...]
//
// Adds a global atom holding <atom text>, starts <program> with its
// arguments followed by "/XCL:<atom number>", waits for it and prints
// "exit=<code>" with the full 32-bit exit code. The atom is deleted again.
#include <cstdio>
#include <string>

#include "platform/support-win32.h"

namespace {

std::string quoted(const char* argument) {
  std::string text(argument);
  if (text.find_first_of(" \t") == std::string::npos && !text.empty()) return text;
  return "\"" + text + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: zmx_atomrun <atom text> <program> [argument ...]\n");
    return 2;
  }
  ATOM atom = GlobalAddAtomA(argv[1]);
  if (atom == 0) {
    fprintf(stderr, "unable to add the atom\n");
    return 3;
  }
  std::string line = quoted(argv[2]);
  for (int i = 3; i < argc; ++i) line += " " + quoted(argv[i]);
  line += " /XCL:" + std::to_string(atom);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  fflush(stdout);
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    fprintf(stderr, "unable to start %s\n", argv[2]);
    GlobalDeleteAtom(atom);
    return 4;
  }
  platform::ScopedHandle processHandle(process.hProcess);
  platform::ScopedHandle threadHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  GlobalDeleteAtom(atom);
  printf("atom=%u\nexit=%lu\n", static_cast<unsigned>(atom), static_cast<unsigned long>(code));
  return 0;
}
