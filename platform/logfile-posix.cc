// The trace log's files on Linux: the log opened under the writers' lock,
// appended to and closed, and the log and its backup measured, cut, deleted
// and renamed, never through a link.
#include "platform/logfile.h"
#include "platform/os.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace platform {
namespace os {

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

// Locks of open file descriptions, unlike process locks, belong to the one
// open and are not dropped by another close in the process.
bool tryLock(int fd, bool* busy) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockOffset;
  lock.l_len = 1;
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
  *busy = errno == EAGAIN || errno == EACCES;
  return false;
}

}  // namespace

bool fileSize(const char* path, int64_t* size) {
  struct stat st;
  if (lstat(path, &st) != 0 || !isSoleRegular(st)) return false;
  *size = st.st_size;
  return true;
}

void* openLog(const char* path, int64_t* size) {
  *size = -1;
  // A rotation by another process between the open and the lock leaves the
  // descriptor on the backup: the name then holds another file, and the
  // open is made again.
  for (int attempt = 0; attempt < kMovedTries; ++attempt) {
    struct stat st;
    int fd = openRegular(path, O_WRONLY | O_APPEND | O_CREAT, &st);
    if (fd < 0 && errno == ESTALE) continue;
    if (fd < 0) return nullptr;
    lockForRecord([fd](bool* busy) { return tryLock(fd, busy); });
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

uint32_t tickMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000);
}

}  // namespace os
}  // namespace platform
