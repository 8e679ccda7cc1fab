// zmx_lockhold MODE PATH SECONDS READY: holds PATH the way another program
// may hold a trace log, creates the file READY once it does, and goes on
// holding it for SECONDS before it exits. MODE:
//   lock    opened for reading, with a shared lock over all of it (a reader,
//           a backup tool)
//   byte    opened for reading, with an exclusive lock on the one byte the
//           tool's writers lock (a writer that hangs holding it)
//   write   opened for writing, others allowed to read but not to write (a
//           writer that keeps the log open)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: zmx_lockhold lock|byte|write PATH SECONDS READY\n");
    return 2;
  }
  const bool write = std::strcmp(argv[1], "write") == 0;
  const bool byte = std::strcmp(argv[1], "byte") == 0;
  HANDLE file = CreateFileA(argv[2], write ? GENERIC_WRITE : GENERIC_READ,
                            write ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  // The writers' byte: offset 2^63 - 2.
  OVERLAPPED at = {};
  if (byte) {
    at.Offset = 0xFFFFFFFE;
    at.OffsetHigh = 0x7FFFFFFF;
  }
  if (!write &&
      !LockFileEx(file, byte ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, byte ? 1 : MAXDWORD, byte ? 0 : MAXDWORD, &at)) {
    return 1;
  }
  HANDLE ready = CreateFileA(argv[4], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(ready);
  Sleep(static_cast<DWORD>(std::atoi(argv[3])) * 1000);
  CloseHandle(file);
  return 0;
}
