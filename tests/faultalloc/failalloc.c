/* Preloaded into the Linux tool by a test: calloc of exactly the byte count
 * in ZMX_FAIL_CALLOC, or malloc (and with it operator new) of exactly the
 * count in ZMX_FAIL_MALLOC, fails as it would when the heap has no memory
 * left, and everything else goes to the C library. */
#define _GNU_SOURCE
#include <stdlib.h>

extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_malloc(size_t size);

static int failing(const char* variable, size_t size) {
  const char* fail = getenv(variable);
  return fail && (size_t)strtoul(fail, NULL, 10) == size;
}

void* calloc(size_t count, size_t size) {
  if (failing("ZMX_FAIL_CALLOC", count * size)) return NULL;
  return __libc_calloc(count, size);
}

void* malloc(size_t size) {
  if (failing("ZMX_FAIL_MALLOC", size)) return NULL;
  return __libc_malloc(size);
}
