// Runs a program and writes its exit code, all 32 bits, to a file: Linux
// sees only the low 8 bits of a Windows exit status.
//
//   zmx_exitcode.exe CODEFILE PROGRAM [ARGUMENTS...]
//
// The rest of our own command line after CODEFILE is handed on verbatim, so
// the program receives its arguments byte for byte as they were quoted.
#include <cstdio>

#include "tests/launcher/runrest.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  DWORD code = 0;
  if (!zmxtest::runRest(2, &code)) return 3;
  FILE* f = _wfopen(argv[1], L"w");
  if (!f) return 4;
  fprintf(f, "%08lX\n", static_cast<unsigned long>(code));
  fclose(f);
  return 0;
}
