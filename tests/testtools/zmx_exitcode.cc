// Runs a program and writes its exit code, all 32 bits, to a file: Linux
// sees only the low 8 bits of a Windows exit status.
//
//   zmx_exitcode.exe [-detached] CODEFILE PROGRAM [ARGUMENTS...]
//
// -detached starts the program with DETACHED_PROCESS, as a service or a
// scheduler may: without a console, so without standard output.
//
// The rest of our own command line after CODEFILE is handed on verbatim, so
// the program receives its arguments byte for byte as they were quoted.
#include <cstdio>
#include <cwchar>

#include "tests/testtools/runrest.h"

int wmain(int argc, wchar_t** argv) {
  const bool detached = argc > 1 && wcscmp(argv[1], L"-detached") == 0;
  const int first = detached ? 2 : 1;
  if (argc < first + 2) return 2;
  DWORD code = 0;
  if (!zmxtest::runRest(first + 1, &code, detached ? DETACHED_PROCESS : 0)) return 3;
  FILE* f = _wfopen(argv[first], L"w");
  if (!f) return 4;
  fprintf(f, "%08lX\n", static_cast<unsigned long>(code));
  fclose(f);
  return 0;
}
