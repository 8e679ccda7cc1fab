// Holds a file open for writing while it runs a program, as a process that
// keeps appending to a file does:
//
//   zmx_holdopen.exe FILE PROGRAM [ARGUMENTS...]
//
// FILE is opened with write access, others allowed to read and write. The
// rest of the command line after FILE is handed on verbatim; the exit code
// is the program's.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cwchar>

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
  HANDLE file = CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  const wchar_t* rest = skipToken(skipToken(GetCommandLineW()));
  size_t n = wcslen(rest) + 1;
  wchar_t* line = new wchar_t[n];
  wcscpy(line, rest);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 4;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(file);
  delete[] line;
  return static_cast<int>(code);
}
