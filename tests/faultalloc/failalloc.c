/* Preloaded into the Linux tool by a test: an allocation fails as it would
 * when the heap has no memory left, and everything else goes to the C
 * library.
 *
 *   ZMX_FAIL_CALLOC=s  every calloc of exactly s bytes fails, whoever asks
 *   ZMX_FAIL_MALLOC=s  every malloc (and with it operator new) of exactly s
 *                      bytes fails, whoever asks
 *   ZMX_FAIL_NTH=n     the n-th counted allocation fails, once (the first
 *                      is 1); unset or 0: none fails, they are only counted
 *   ZMX_FAIL_SIZE=s    only allocations of exactly s bytes are counted
 *   ZMX_ALLOC_COUNT=f  at exit, the number counted is written to the file f
 *
 * Counted are malloc, calloc and realloc called from the tool's executable,
 * directly or through the C++ library (operator new, std::string). Not
 * counted: what the C library and the dynamic loader allocate for
 * themselves (loading a library, the locale, the time zone), whose failures
 * the tool cannot see, and what the libraries the tool loads allocate. The
 * caller is found from the stack: the first frame outside this file and the
 * C++ library must lie in the executable. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);

static __thread int inside;
static int ready;
static unsigned long failAt;
static size_t onlySize;
static unsigned long counted;
static void* executableBase;
static void* cxxBase;
static void* ownBase;

static void* baseOf(const void* address) {
  Dl_info info;
  return address && dladdr(address, &info) ? info.dli_fbase : NULL;
}

static int sizeFails(const char* variable, size_t size) {
  const char* fail = getenv(variable);
  return fail && (size_t)strtoul(fail, NULL, 10) == size;
}

__attribute__((constructor)) static void setUp(void) {
  inside = 1;
  const char* nth = getenv("ZMX_FAIL_NTH");
  const char* size = getenv("ZMX_FAIL_SIZE");
  failAt = nth ? strtoul(nth, NULL, 10) : 0;
  onlySize = size ? (size_t)strtoul(size, NULL, 10) : 0;
  executableBase = baseOf((const void*)getauxval(AT_PHDR));
  cxxBase = baseOf(dlsym(RTLD_DEFAULT, "_Znwm"));
  ownBase = baseOf((const void*)&setUp);
  void* warm[2];
  backtrace(warm, 2); /* loads the unwinder now, not inside an allocation */
  ready = 1;
  inside = 0;
}

__attribute__((destructor)) static void report(void) {
  const char* file = getenv("ZMX_ALLOC_COUNT");
  if (!file) return;
  char text[32];
  int n = snprintf(text, sizeof text, "%lu\n", counted);
  int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (write(fd, text, (size_t)n) < 0) { /* nothing to be done */
  }
  close(fd);
}

/* True when this allocation is the one to fail. */
static int failsNow(size_t size) {
  if (!ready || inside || (onlySize && size != onlySize)) return 0;
  inside = 1;
  void* frames[32];
  int n = backtrace(frames, 32);
  int ours = 0;
  for (int i = 0; i < n; ++i) {
    void* base = baseOf(frames[i]);
    if (base == ownBase || (cxxBase && base == cxxBase)) continue;
    ours = base == executableBase;
    break;
  }
  inside = 0;
  if (!ours) return 0;
  ++counted;
  return failAt != 0 && counted == failAt;
}

void* malloc(size_t size) {
  if (sizeFails("ZMX_FAIL_MALLOC", size) || failsNow(size)) return NULL;
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  if (sizeFails("ZMX_FAIL_CALLOC", count * size) || failsNow(count * size)) return NULL;
  return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) { return failsNow(size) ? NULL : __libc_realloc(block, size); }
