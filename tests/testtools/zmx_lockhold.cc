// zmx_lockhold MODE PATH SECONDS READY: holds PATH the way another program
// may hold a trace log, creates the file READY once it does, and goes on
// holding it for SECONDS before it exits. MODE:
//   lock    opened for reading, with a shared lock over all of it (a reader,
//           a backup tool)
//   write   opened for writing, others allowed to read but not to write (a
//           writer that keeps the log open)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: zmx_lockhold lock|write PATH SECONDS READY\n");
    return 2;
  }
  const bool lock = std::strcmp(argv[1], "lock") == 0;
  HANDLE file = CreateFileA(argv[2], lock ? GENERIC_READ : GENERIC_WRITE,
                            lock ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  OVERLAPPED whole = {};
  if (lock && !LockFileEx(file, 0, 0, MAXDWORD, MAXDWORD, &whole)) return 1;
  HANDLE ready = CreateFileA(argv[4], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(ready);
  Sleep(static_cast<DWORD>(std::atoi(argv[3])) * 1000);
  CloseHandle(file);
  return 0;
}
