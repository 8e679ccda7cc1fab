// The trace log's mutex on Linux.
#include "platform/memory.h"
#include "platform/os.h"

#include <pthread.h>
#include <stdlib.h>

namespace platform {
namespace os {

void* createMutex() {
  pthread_mutex_t* m = static_cast<pthread_mutex_t*>(allocate(sizeof(pthread_mutex_t)));
  if (!m) return nullptr;
  if (pthread_mutex_init(m, nullptr) != 0) {
    free(m);
    return nullptr;
  }
  return m;
}
void lockMutex(void* mutex) { pthread_mutex_lock(static_cast<pthread_mutex_t*>(mutex)); }
void unlockMutex(void* mutex) { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex)); }
bool closeMutex(void* mutex) {
  int rc = pthread_mutex_destroy(static_cast<pthread_mutex_t*>(mutex));
  free(mutex);
  return rc == 0;
}

}  // namespace os
}  // namespace platform
