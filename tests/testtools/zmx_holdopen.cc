// Holds a file open for writing while it runs a program, as a process that
// keeps appending to a file does:
//
//   zmx_holdopen.exe FILE PROGRAM [ARGUMENTS...]
//
// FILE is opened with write access, others allowed to read and write. The
// rest of the command line after FILE is handed on verbatim; the exit code
// is the program's.
#include "tests/testtools/runrest.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  HANDLE file = CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD code = 0;
  const bool ran = zmxtest::runRest(2, &code);
  CloseHandle(file);
  return ran ? static_cast<int>(code) : 4;
}
