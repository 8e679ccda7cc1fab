// The platform services on Linux. Where Linux has no such thing (registry,
// global atoms, DBCS lead bytes) the answer is the one Windows gives when the
// thing is absent.
#include "platform/os.h"
#include "platform/bounded_read.h"
#include "platform/memory.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>


namespace platform {
namespace os {
namespace {

// No std::string here: these run while static objects are built, before
// main, where an exception for memory that ran out would abort the process.
// Memory comes from allocate, which notes a refusal.

// The executable's path into buffer, terminated; false when it cannot be had
// or does not fit.
bool executablePath(char* buffer, size_t size) {
  if (size == 0) return false;
  ssize_t n = readlink("/proc/self/exe", buffer, size);
  if (n <= 0 || static_cast<size_t>(n) >= size) {
    buffer[0] = 0;
    return false;
  }
  buffer[n] = 0;
  return true;
}

// A malloc'd text: the pieces one after another.
char* joined(const char* a, const char* b, size_t bLength, const char* c) {
  size_t aLength = strlen(a);
  size_t cLength = strlen(c);
  char* text = static_cast<char*>(allocate(aLength + bLength + cLength + 1));
  if (!text) return nullptr;
  memcpy(text, a, aLength);
  memcpy(text + aLength, b, bLength);
  memcpy(text + aLength + bLength, c, cLength + 1);
  return text;
}

}  // namespace

// A base name maps to lib<name>.so: first in the executable's own folder,
// then through the loader's standard search (LD_LIBRARY_PATH, the cache and
// the system folders), which does not include the current directory.
void* loadLibrary(const char* name) {
  if (strchr(name, '/')) return dlopen(name, RTLD_NOW | RTLD_LOCAL);
  char* file = joined("lib", name, strlen(name), ".so");
  if (!file) return nullptr;
  void* module = nullptr;
  char exe[4096];
  const char* cut = executablePath(exe, sizeof exe) ? strrchr(exe, '/') : nullptr;
  char* beside = cut ? joined("", exe, static_cast<size_t>(cut + 1 - exe), file) : nullptr;
  if (beside && access(beside, F_OK) == 0) {
    module = dlopen(beside, RTLD_NOW | RTLD_LOCAL);
  } else if (!cut || beside) {
    module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  }
  free(beside);
  free(file);
  return module;
}

void* findSymbol(void* module, const char* name) { return dlsym(module, name); }
void freeLibrary(void* module) { dlclose(module); }

void sleepMs(uint32_t ms) {
  struct timespec t = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}
uint32_t processId() { return static_cast<uint32_t>(getpid()); }
uint32_t threadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }
uint32_t lastError() { return static_cast<uint32_t>(errno); }
void initTimeZone() { tzset(); }

namespace {

// Everything the descriptor gives up to its end, into a malloc'd text with a
// zero behind it (see readBounded).
char* readAll(int fd, size_t limit, size_t* length) {
  return readBounded(
      [fd](char* buffer, size_t size) -> long {
        ssize_t n;
        while ((n = read(fd, buffer, size)) < 0 && errno == EINTR) {
        }
        return static_cast<long>(n);
      },
      limit, length);
}

}  // namespace

// Linux hands a program its arguments, not one text: join them the way a
// Windows command line would carry them, quoting those that are empty or
// hold a blank or a tab.
char* commandLine() {
  int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  size_t size = 0;
  // The kernel holds the arguments within a quarter of the stack limit; no
  // bound of our own below that.
  char* raw = readAll(fd, SIZE_MAX / 4, &size);
  close(fd);
  if (!raw) return nullptr;
  // Each argument ends in a zero; readAll put one more behind the last.
  size_t need = 1;
  for (size_t start = 0; start < size; start += strlen(raw + start) + 1) need += strlen(raw + start) + 3;
  char* line = static_cast<char*>(allocate(need));
  if (line) {
    size_t used = 0;
    for (size_t start = 0; start < size;) {
      const char* arg = raw + start;
      const size_t n = strlen(arg);
      const bool quote = n == 0 || strpbrk(arg, " \t") != nullptr;
      if (used > 0) line[used++] = ' ';
      if (quote) line[used++] = '"';
      memcpy(line + used, arg, n);
      used += n;
      if (quote) line[used++] = '"';
      start += n + 1;
    }
    line[used] = 0;
  }
  free(raw);
  return line;
}

bool moduleFileName(char* buffer, size_t size) { return executablePath(buffer, size); }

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

bool readRegistryString(const char*, const char*, char* buffer, size_t size) {
  if (size) buffer[0] = 0;
  return false;
}

// Linux has no share modes and no text mode: both readers are this one.
// Only a regular file is read. O_NONBLOCK keeps a FIFO put in its place from
// stalling the open (which waits for a writer) and so the whole run; such a
// name, like a device or a directory, is a file that cannot be read.
namespace {

char* readFile(const char* path, size_t limit, size_t* length) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  char* text = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? readAll(fd, limit, length) : nullptr;
  close(fd);
  return text;
}

}  // namespace

char* readFileShared(const char* path, size_t limit, size_t* length) { return readFile(path, limit, length); }
char* readTextFile(const char* path, size_t limit, size_t* length) { return readFile(path, limit, length); }

bool pathExists(const char* path) { return access(path, F_OK) == 0; }

// --- The trace log's files ----------------------------------------------------
//
// O_NOFOLLOW refuses a symbolic link as the last part of the name; O_NONBLOCK
// keeps a FIFO put in the file's place from stalling the open; fstat then
// turns away anything that is not a regular file of one name (a second hard
// link may lie outside the log directory).
namespace {

bool isSoleRegular(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

// Fails with ESTALE when the file opened has no name left: another process
// removed it between the open and the look at it (a second rotation deletes
// the backup the first one made of the log).
int openRegular(const char* path, int flags, struct stat* st) {
  int fd = open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return fd;
  const bool known = fstat(fd, st) == 0;
  if (!known || !isSoleRegular(*st)) {
    const bool removed = known && S_ISREG(st->st_mode) && st->st_nlink == 0;
    close(fd);
    errno = removed ? ESTALE : EINVAL;
    return -1;
  }
  return fd;
}

// A name that must not be deleted or renamed: a link, or a file that has
// another name as well.
bool isLinkOrShared(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink != 1));
}

// The tool's writers lock one byte at the far end of what a file offset can
// name: no real file reaches it, so the lock holds up no write of a program
// that takes none. Locks of open file descriptions, unlike process locks,
// belong to the one open and are not dropped by another close in the process.
constexpr off_t kLockOffset = INT64_MAX - 1;

bool tryLock(int fd) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockOffset;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// How long a record waits for the lock before it writes without it.
constexpr int kLockWaitMs = 2000;

int64_t monotonicMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

bool fileSize(const char* path, int64_t* size) {
  struct stat st;
  if (lstat(path, &st) != 0 || !isSoleRegular(st)) return false;
  *size = st.st_size;
  return true;
}

void* openLog(const char* path, int64_t* size) {
  // Set once a record has waited the whole bound: what holds the lock then
  // is no writer of a record but a program keeping it, so later records of
  // this process try once and go on.
  static bool waitedOut = false;
  *size = -1;
  // A rotation by another process between the open and the lock leaves the
  // descriptor on the backup: the name then holds another file, and the
  // open is made again. Many writers at a small FileMax may each lose the
  // lock to a rotation several times in a row.
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct stat st;
    int fd = openRegular(path, O_WRONLY | O_APPEND | O_CREAT, &st);
    if (fd < 0 && errno == ESTALE) continue;
    if (fd < 0) return nullptr;
    const int64_t start = monotonicMs();
    while (!tryLock(fd) && (errno == EAGAIN || errno == EACCES)) {
      if (waitedOut || monotonicMs() - start >= kLockWaitMs) {
        waitedOut = true;
        break;
      }
      sleepMs(1);
    }
    // The name's status is the open file's once they are the same file: its
    // size and link count now, under the lock.
    struct stat named;
    if (lstat(path, &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino) {
      if (!isSoleRegular(named)) {
        close(fd);
        return nullptr;
      }
      *size = named.st_size;
      return reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1);
    }
    close(fd);
  }
  return nullptr;
}

namespace {
int descriptor(void* log) { return static_cast<int>(reinterpret_cast<intptr_t>(log) - 1); }
}  // namespace

// O_APPEND makes the write land at the end of the file as one piece. The
// descriptor's offset is then the end of what it wrote.
bool appendLog(void* log, const char* bytes, size_t length) {
  const int fd = descriptor(log);
  ssize_t n;
  while ((n = write(fd, bytes, length)) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(length)) return true;
  // A short write (a full disk) is cut back, so that no fragment is left
  // for the next record to be glued onto.
  if (n > 0) {
    const off_t end = lseek(fd, 0, SEEK_CUR);
    if (end < n || ftruncate(fd, end - n) != 0) return false;
  }
  return false;
}

void closeLog(void* log) { close(descriptor(log)); }

bool truncateFile(const char* path) {
  struct stat st;
  int fd = openRegular(path, O_WRONLY | O_CREAT, &st);
  if (fd < 0) return false;
  bool ok = ftruncate(fd, 0) == 0;
  close(fd);
  return ok;
}

// unlink and rename act on a link itself, never on what it points to; a
// link is left alone all the same.
bool deleteFile(const char* path) { return !isLinkOrShared(path) && unlink(path) == 0; }

// As on Windows, renaming onto an existing file fails.
bool renameFile(const char* from, const char* to) {
  if (isLinkOrShared(from)) return false;
  struct stat st;
  if (lstat(to, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from, to) == 0;
}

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

// A pipe whose reader has gone would end the process with SIGPIPE, before
// the tool could say that its output was lost. The signal is blocked around
// the write instead and, when the write raised it, taken back before the old
// mask returns; the disposition stays as the process found it, for whatever
// it starts.
//
// A closed descriptor 1 (`>&-`) is no standard output at all: the bytes are
// dropped as /dev/null would take them, and the write counts as done.
bool writeStdout(const char* bytes, size_t length) {
  sigset_t pipeSignal;
  sigset_t previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  bool written = true;
  while (length > 0) {
    ssize_t n = write(STDOUT_FILENO, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EBADF) break;
    if (n <= 0) {
      written = false;
      break;
    }
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  if (!written && errno == EPIPE && !sigismember(&previous, SIGPIPE)) {
    const struct timespec now = {0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return written;
}

int64_t now() { return static_cast<int64_t>(time(nullptr)); }

bool localTime(int64_t seconds, std::tm* out) {
  time_t t = static_cast<time_t>(seconds);
  return localtime_r(&t, out) != nullptr;
}

}  // namespace os

const char* const kLineEnd = "\n";

}  // namespace platform
