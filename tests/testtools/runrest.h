// Shared by the Windows-side test programs that wrap another program: runs
// the rest of our own command line after its first `skip` tokens verbatim
// (so the program receives its arguments byte for byte as they were quoted),
// waits for it and gives its exit code, all 32 bits. False when it could not
// be started. flags are CreateProcess's creation flags (DETACHED_PROCESS:
// the program gets no console and, under Wine, no standard handles).
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cwchar>

namespace zmxtest {

inline const wchar_t* skipToken(const wchar_t* p) {
  bool quoted = false;
  for (; *p; ++p) {
    if (*p == L'"')
      quoted = !quoted;
    else if (!quoted && (*p == L' ' || *p == L'\t'))
      break;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

inline bool runRest(int skip, DWORD* code, DWORD flags = 0) {
  const wchar_t* rest = GetCommandLineW();
  for (int i = 0; i < skip; ++i) rest = skipToken(rest);
  // CreateProcessW may write into its command line.
  const size_t n = wcslen(rest) + 1;
  wchar_t* line = new wchar_t[n];
  wcscpy(line, rest);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  const bool started = CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, flags, nullptr, nullptr, &si, &pi);
  if (started) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    *code = 0;
    GetExitCodeProcess(pi.hProcess, code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  delete[] line;
  return started;
}

}  // namespace zmxtest
