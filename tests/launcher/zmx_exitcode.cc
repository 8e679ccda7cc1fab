// Runs a program and writes its exit code, all 32 bits, to a file: Linux
// sees only the low 8 bits of a Windows exit status.
//
//   zmx_exitcode.exe CODEFILE PROGRAM [ARGUMENTS...]
//
// The rest of our own command line after CODEFILE is handed on verbatim, so
// the program receives its arguments byte for byte as they were quoted.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

namespace {
const wchar_t* skipToken(const wchar_t* p) {
  bool quoted = false;
  for (; *p; ++p) {
    if (*p == L'"') quoted = !quoted;
    else if (!quoted && (*p == L' ' || *p == L'\t')) break;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const wchar_t* rest = skipToken(skipToken(GetCommandLineW()));
  size_t n = wcslen(rest) + 1;
  wchar_t* line = new wchar_t[n];
  wcscpy(line, rest);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 3;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  FILE* f = _wfopen(argv[1], L"w");
  if (!f) return 4;
  fprintf(f, "%08lX\n", static_cast<unsigned long>(code));
  fclose(f);
  delete[] line;
  return 0;
}
