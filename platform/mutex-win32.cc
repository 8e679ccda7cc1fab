// The trace log's mutex on Win32.
#include "platform/memory.h"
#include "platform/os.h"
#include "platform/support-win32.h"

#include <stdlib.h>

namespace platform {
namespace os {

// The trace log's mutex orders the threads of this process only: a
// critical section, which unlike a mutex object costs no call into the
// system (a round trip to the Wine server each) while it is not contended.
void* createMutex() {
  CRITICAL_SECTION* section = static_cast<CRITICAL_SECTION*>(allocate(sizeof(CRITICAL_SECTION)));
  if (!section) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  InitializeCriticalSection(section);
  return section;
}
void lockMutex(void* mutex) { EnterCriticalSection(static_cast<CRITICAL_SECTION*>(mutex)); }
void unlockMutex(void* mutex) { LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(mutex)); }
bool closeMutex(void* mutex) {
  DeleteCriticalSection(static_cast<CRITICAL_SECTION*>(mutex));
  free(mutex);
  return true;
}

}  // namespace os
}  // namespace platform
