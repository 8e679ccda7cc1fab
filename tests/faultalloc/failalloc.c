/* Preloaded into the Linux tool by a test: calloc of exactly the byte count
 * in ZMX_FAIL_CALLOC fails, as it would when the heap has no memory left,
 * and everything else goes to the C library. */
#define _GNU_SOURCE
#include <stdlib.h>

extern void* __libc_calloc(size_t count, size_t size);

void* calloc(size_t count, size_t size) {
  const char* fail = getenv("ZMX_FAIL_CALLOC");
  if (fail && (size_t)strtoul(fail, NULL, 10) == count * size) return NULL;
  return __libc_calloc(count, size);
}
