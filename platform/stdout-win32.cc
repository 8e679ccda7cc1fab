// Standard output on Win32.
#include "platform/os.h"
#include "platform/support-win32.h"

#include <io.h>

namespace platform {
namespace os {

// Straight to the handle behind the C runtime's descriptor 1, so that a
// redirection of that descriptor (a test capturing it) is followed.
//
// A process with no standard output is not refused anything: its bytes are
// dropped as NUL would take them. The run-time library gives -2 for a
// process started detached or with a null handle. A write that fails as on
// a handle that is not there is no refusal either: a closed descriptor
// under Wine gives ERROR_INVALID_HANDLE, and so does the console handle
// that Wine hands a program WScript.Shell.Run starts (hidden or not), which
// no write reaches; in the first few hundred milliseconds of such a
// program's life the same write is cancelled (ERROR_OPERATION_ABORTED)
// instead. A full device, a pipe without reader and a refused file give
// other errors.
namespace {
bool stdoutIsAbsent(DWORD error) { return error == ERROR_INVALID_HANDLE || error == ERROR_OPERATION_ABORTED; }
}  // namespace

bool writeStdout(const char* bytes, size_t length) {
  HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(1));
  if (out == INVALID_HANDLE_VALUE || out == nullptr || out == reinterpret_cast<HANDLE>(-2)) return true;
  while (length > 0) {
    DWORD written = 0;
    const DWORD chunk = length > 0x8000 ? 0x8000 : static_cast<DWORD>(length);
    if (!WriteFile(out, bytes, chunk, &written, nullptr)) return stdoutIsAbsent(GetLastError());
    if (written == 0) return false;
    bytes += written;
    length -= written;
  }
  return true;
}

}  // namespace os
}  // namespace platform
