// The process and the system's settings on Linux: ids, sleeping, the
// command line, the executable's and the working folder. Where Linux has no
// such thing (registry, global atoms, DBCS lead bytes) the answer is the one
// Windows gives when the thing is absent.
#include "platform/memory.h"
#include "platform/os.h"

#include <errno.h>
#include <langinfo.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace platform {
namespace os {

void sleepMs(uint32_t ms) {
  struct timespec t = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}
uint32_t processId() { return static_cast<uint32_t>(getpid()); }
uint32_t threadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }
uint32_t lastError() { return static_cast<uint32_t>(errno); }

// The program's arguments as the loader hands them over. glibc calls the
// functions of .init_array with (argc, argv, envp), and priority 101 comes
// before every static object of ours, the trace log's among them, whose
// construction asks for the command line. Reading /proc/self/cmdline gave
// the same bytes at an open, two reads and a close each start.
#if !defined(__GLIBC__)
#error "the arguments are taken from glibc's .init_array call"
#endif
namespace {
int argumentCount = 0;
char** arguments = nullptr;
__attribute__((constructor(101))) void keepArguments(int argc, char** argv, char**) {
  argumentCount = argc;
  arguments = argv;
}
}  // namespace

// A write past the limit on the size of files (ulimit -f) raises SIGXFSZ,
// whose default ends the process before the tool could print its result or
// say that the write failed. Ignored, the write fails with EFBIG and takes
// the way of every other failed write: the log's fallback to standard
// output, -9 for standard output, an export that leaves nothing behind.
// The tool starts no program, so nothing inherits the ignored signal.
__attribute__((constructor(101))) void ignoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

// Linux hands a program its arguments, not one text: join them the way a
// Windows command line would carry them, quoting those that are empty or
// hold a blank or a tab.
char* commandLine() {
  size_t need = 1;
  for (int i = 0; i < argumentCount; ++i) need += strlen(arguments[i]) + 3;
  char* line = static_cast<char*>(allocate(need));
  if (!line) return nullptr;
  size_t used = 0;
  for (int i = 0; i < argumentCount; ++i) {
    const char* arg = arguments[i];
    const size_t n = strlen(arg);
    const bool quote = n == 0 || strpbrk(arg, " \t") != nullptr;
    if (used > 0) line[used++] = ' ';
    if (quote) line[used++] = '"';
    memcpy(line + used, arg, n);
    used += n;
    if (quote) line[used++] = '"';
  }
  line[used] = 0;
  return line;
}

// The executable's path; false when it cannot be had or does not fit. The
// link is read once: the command line's scan and the library's search both
// ask. A path on Linux has at most PATH_MAX (4096) bytes, so the copy holds
// any the link can give.
bool moduleFileName(char* buffer, size_t size) {
  static char path[4096 + 1];
  static ssize_t length = -2;
  if (size == 0) return false;
  if (length == -2) length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<size_t>(length) >= size || static_cast<size_t>(length) >= sizeof path) {
    buffer[0] = 0;
    return false;
  }
  memcpy(buffer, path, static_cast<size_t>(length));
  buffer[length] = 0;
  return true;
}

bool currentDirectory(char* buffer, size_t size) {
  if (size == 0) return false;
  if (!getcwd(buffer, size)) {
    buffer[0] = 0;
    return false;
  }
  return true;
}

bool globalAtomName(uint16_t, char* buffer, size_t size) {
  if (size) buffer[0] = 0;
  return false;
}

bool isDbcsLeadByte(unsigned char) { return false; }

// The character set of LC_CTYPE, which the tool takes from the environment
// at its start. The ISO 8859 sets and ASCII ("C") leave 0x80-0x9F to the C1
// controls (ASCII has no character there at all); the multi-byte ones other
// than UTF-8 (EUC, GB 18030, Big5) use those bytes within characters.
C1Controls c1Controls() {
  const char* codeset = nl_langinfo(CODESET);
  if (strcmp(codeset, "UTF-8") == 0) return C1Controls::kUtf8;
  if (strncmp(codeset, "ISO-8859-", 9) == 0 || strcmp(codeset, "ANSI_X3.4-1968") == 0) return C1Controls::kBytes;
  return C1Controls::kNone;
}

bool readRegistryString(const char*, const char*, char* buffer, size_t size) {
  if (size) buffer[0] = 0;
  return false;
}

}  // namespace os
}  // namespace platform
