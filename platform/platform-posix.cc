// The platform services on Linux. Where Linux has no such thing (registry,
// global atoms, DBCS lead bytes) the answer is the one Windows gives when the
// thing is absent.
#include "platform/os.h"
#include "platform/bounded_read.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace platform {
namespace os {
namespace {

std::string executablePath() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

// A base name maps to lib<name>.so: first in the executable's own folder,
// then through the loader's standard search (LD_LIBRARY_PATH, the cache and
// the system folders), which does not include the current directory.
void* loadLibrary(const char* name) {
  if (strchr(name, '/')) return dlopen(name, RTLD_NOW | RTLD_LOCAL);
  std::string file = std::string("lib") + name + ".so";
  std::string exe = executablePath();
  size_t cut = exe.rfind('/');
  if (cut != std::string::npos) {
    std::string beside = exe.substr(0, cut + 1) + file;
    if (access(beside.c_str(), F_OK) == 0) return dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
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

// Linux hands a program its arguments, not one text: join them the way a
// Windows command line would carry them, quoting those with blanks.
char* commandLine() {
  FILE* f = fopen("/proc/self/cmdline", "rb");
  if (!f) return nullptr;
  std::string raw;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) raw.append(chunk, n);
  fclose(f);
  std::string line;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    std::string arg = raw.substr(start, end - start);
    if (!line.empty()) line += ' ';
    if (arg.empty() || arg.find_first_of(" \t") != std::string::npos) {
      line += '"' + arg + '"';
    } else {
      line += arg;
    }
    start = end + 1;
  }
  return strdup(line.c_str());
}

namespace {

bool copyInto(const std::string& text, char* buffer, size_t size) {
  if (size == 0) return false;
  if (text.empty() || text.size() >= size) {
    buffer[0] = 0;
    return false;
  }
  memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

bool moduleFileName(char* buffer, size_t size) { return copyInto(executablePath(), buffer, size); }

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
namespace {

char* readFile(const char* path, size_t limit, size_t* length) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  char* text = readBounded(
      [fd](char* buffer, size_t size) -> long {
        ssize_t n;
        while ((n = read(fd, buffer, size)) < 0 && errno == EINTR) {
        }
        return static_cast<long>(n);
      },
      limit, length);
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
// turns away anything that is not a regular file.
namespace {

int openRegular(const char* path, int flags) {
  int fd = open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return fd;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

bool isLink(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

bool fileSize(const char* path, int64_t* size) {
  struct stat st;
  if (lstat(path, &st) != 0 || S_ISLNK(st.st_mode)) return false;
  *size = st.st_size;
  return true;
}

// O_APPEND makes each write land at the end of the file as one piece.
AppendResult appendToFile(const char* path, const char* bytes, size_t length, int64_t limit, int64_t* size) {
  *size = -1;
  int fd = openRegular(path, O_WRONLY | O_APPEND | O_CREAT);
  if (fd < 0) return AppendResult::kNotWritten;
  struct stat st;
  AppendResult result = AppendResult::kNotWritten;
  if (fstat(fd, &st) == 0) {
    *size = st.st_size;
    if (*size > limit) {
      result = AppendResult::kOverLimit;
    } else if (write(fd, bytes, length) == static_cast<ssize_t>(length)) {
      result = AppendResult::kWritten;
    }
  }
  close(fd);
  return result;
}

bool truncateFile(const char* path) {
  int fd = openRegular(path, O_WRONLY | O_CREAT);
  if (fd < 0) return false;
  bool ok = ftruncate(fd, 0) == 0;
  close(fd);
  return ok;
}

// unlink and rename act on a link itself, never on what it points to; a
// link is left alone all the same.
bool deleteFile(const char* path) { return !isLink(path) && unlink(path) == 0; }

// As on Windows, renaming onto an existing file fails.
bool renameFile(const char* from, const char* to) {
  if (isLink(from)) return false;
  if (access(to, F_OK) == 0 || isLink(to)) {
    errno = EEXIST;
    return false;
  }
  return rename(from, to) == 0;
}

void* createMutex() {
  pthread_mutex_t* m = static_cast<pthread_mutex_t*>(malloc(sizeof(pthread_mutex_t)));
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

bool writeStdout(const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = write(STDOUT_FILENO, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

int64_t now() { return static_cast<int64_t>(time(nullptr)); }

bool localTime(int64_t seconds, std::tm* out) {
  time_t t = static_cast<time_t>(seconds);
  return localtime_r(&t, out) != nullptr;
}

}  // namespace os

const char* const kLineEnd = "\n";

}  // namespace platform
