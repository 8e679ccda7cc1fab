/* Linked into a test copy of the Windows tool (zmxmondm_failalloc.exe) with
 * --wrap for malloc, calloc and realloc: an allocation fails as it would
 * when the heap has no memory left, and everything else goes to the C
 * runtime.
 *
 *   ZMX_FAIL_NTH=n     the n-th counted allocation fails, once (the first
 *                      is 1); unset or 0: none fails, they are only counted
 *   ZMX_ALLOC_COUNT=f  at exit, the number counted is written to the file f
 *
 * Counted is every allocation of the code linked into the executable from
 * the first static constructor on: the tool's own and the C++ library's
 * (operator new, std::string), before main included. Not counted: what the
 * run-time start-up code allocates before that (its copy of the arguments,
 * which it does not check), what the C runtime DLL and the system allocate
 * inside their own calls, and what the libraries the tool loads allocate. The variables are read with the system's
 * calls, which take nothing from the heap under the wrapper. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stdlib.h>

void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);

static volatile LONG counted;
static unsigned long failAt;
static int settingsRead;
static int counting;

/* Before every static constructor of the tool (they have the default
 * priority, 65535). */
__attribute__((constructor(101))) static void startCounting(void) { counting = 1; }

static void readSettings(void) {
  char text[32];
  DWORD n = GetEnvironmentVariableA("ZMX_FAIL_NTH", text, sizeof text);
  failAt = n > 0 && n < sizeof text ? strtoul(text, NULL, 10) : 0;
  settingsRead = 1;
}

__attribute__((destructor)) static void report(void) {
  char file[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("ZMX_ALLOC_COUNT", file, sizeof file);
  if (n == 0 || n >= sizeof file) return;
  char text[32];
  unsigned long value = (unsigned long)counted;
  int length = 0;
  do {
    text[length++] = (char)('0' + value % 10);
    value /= 10;
  } while (value);
  for (int i = 0; i < length / 2; ++i) {
    char c = text[i];
    text[i] = text[length - 1 - i];
    text[length - 1 - i] = c;
  }
  text[length++] = '\n';
  HANDLE out = CreateFileA(file, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (out == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(out, text, (DWORD)length, &written, NULL);
  CloseHandle(out);
}

/* True when this allocation is the one to fail. */
static int failsNow(void) {
  if (!counting) return 0;
  if (!settingsRead) readSettings();
  LONG n = InterlockedIncrement(&counted);
  return failAt != 0 && (unsigned long)n == failAt;
}

void* __wrap_malloc(size_t size) { return failsNow() ? NULL : __real_malloc(size); }
void* __wrap_calloc(size_t count, size_t size) { return failsNow() ? NULL : __real_calloc(count, size); }
void* __wrap_realloc(void* block, size_t size) { return failsNow() ? NULL : __real_realloc(block, size); }
