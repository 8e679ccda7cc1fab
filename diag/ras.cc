#include "diag/ras.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"
#include "platform/platform.h"
#include "platform/stdout.h"
#include "text/ascii.h"

namespace {

// "STDOUT" in any case names standard output rather than a file.
bool isStdoutName(const char* path) { return ascii::equalsIgnoringCase(path, "STDOUT"); }

// Room for the longest header ("%04d-%02d-%02d %02d:%02d:%02d %x.%x ", six
// numbers of up to 11 characters), the 63-character prefix, its blank and
// the line end; the message is added to it.
constexpr size_t kRecordOverhead = kRecordHeaderSize + kRecordPrefixSize + 1 + 2 + 1;

// Holds one formatted record: on the stack for the usual short messages, on
// the heap for longer ones; a failed allocation cuts the message.
class RecordBuffer {
 public:
  explicit RecordBuffer(size_t messageLength) {
    size_t need = kRecordOverhead + messageLength;
    if (need > sizeof local_) {
      heap_ = static_cast<char*>(platform::allocate(need));
      if (heap_) size_ = need;
    }
  }
  ~RecordBuffer() { free(heap_); }
  RecordBuffer(const RecordBuffer&) = delete;
  RecordBuffer& operator=(const RecordBuffer&) = delete;
  char* data() { return heap_ ? heap_ : local_; }
  size_t size() const { return size_; }

 private:
  char local_[512];
  char* heap_ = nullptr;
  size_t size_ = sizeof local_;
};

}  // namespace

RAS::RAS(const char* path, bool enabled, bool clear)
    : currentSize_(0), sizeLimit_(kDefaultFileMax), enabled_(enabled ? 1 : 0), mutex_(nullptr) {
  logPath_[0] = 0;
  platform::Services& os = platform::services();
  mutex_ = os.createMutex();
  if (!mutex_) {
    // Without the mutex the object keeps an empty path: its records go to
    // standard output, unlocked.
    platform::printError("unable to create mutex semaphore; rc = X'%lX'\n", static_cast<unsigned long>(os.lastError()));
    return;
  }
  if (path && !isStdoutName(path)) {
    size_t length = strnlen(path, platform::kPathSize - 1);
    memcpy(logPath_, path, length);
    logPath_[length] = 0;
  }
  if (clear && logPath_[0]) {
    os.lockMutex(mutex_);
    if (!os.truncateFile(logPath_)) platform::printError("unable to open file \"%s\"\n", logPath_);
    os.unlockMutex(mutex_);
  }
}

RAS::~RAS() {
  if (!mutex_) return;
  platform::Services& os = platform::services();
  if (!os.closeMutex(mutex_)) {
    platform::printError("unable to close mutex semaphore; rc = X'%lX'\n", static_cast<unsigned long>(os.lastError()));
  }
  mutex_ = nullptr;
}

void RAS::clear() {
  if (!logPath_[0]) return;
  platform::services().truncateFile(logPath_);
}

void RAS::trace(const char* sourceFile, int line, const char* message) {
  if (!enabled_) return;
  // A longer prefix is cut, never overrun.
  char prefix[kRecordPrefixSize];
  snprintf(prefix, sizeof prefix, "%s %s:%d ", "-", sourceFile ? sourceFile : "", line);
  write(prefix, message);
}

void RAS::write(const char* prefix, const char* message) {
  platform::Services& os = platform::services();
  if (!message) message = "";
  if (mutex_) os.lockMutex(mutex_);

  std::tm when{};
  RecordBuffer record(strlen(message));
  const platform::C1Controls c1 = os.c1Controls();
  const uint32_t pid = os.processId();
  const uint32_t tid = os.threadId();
  if (!logPath_[0]) {
    os.localTime(os.now(), &when);
    formatRecord(record.data(), record.size(), when, true, pid, tid, prefix, message, "\n", c1);
    platform::printText(record.data());
  } else {
    // The log stays open, and locked against the tool's writers in other
    // processes, while the record is measured, rotated and written; only
    // when it cannot be opened is it measured by name. One write per record.
    int64_t size = -1;
    void* log = os.openLog(logPath_, &size);
    if (!log && !os.fileSize(logPath_, &size)) size = -1;
    if (size >= 0) currentSize_ = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
    void* target = log;
    void* fresh = nullptr;
    if (currentSize_ > sizeLimit_) {
      const bool renamed = rotate();
      // The old log, now the backup, is let go before the new one is opened:
      // the next rotation, by whoever holds the new log, deletes the backup,
      // and on Windows a file keeps its name while a handle is open on it.
      // After a failed rename the record goes to the old file, through the
      // handle that holds its lock (a second open would wait for that lock).
      if (renamed && log) {
        os.closeLog(log);
        log = nullptr;
      }
      if (!log) target = fresh = os.openLog(logPath_, &size);
    }
    // The time is read once the lock of the file the record goes to is held
    // (the wait for it may take seconds), so that records follow one another
    // in the log in the order of their times.
    os.localTime(os.now(), &when);
    size_t n =
        formatRecord(record.data(), record.size(), when, true, pid, tid, prefix, message, platform::kLineEnd, c1);
    const bool written = target && os.appendLog(target, record.data(), n);
    if (fresh) os.closeLog(fresh);
    if (log) os.closeLog(log);
    if (!written) {
      platform::printError("unable to open file \"%s\"\n", logPath_);
      formatRecord(record.data(), record.size(), when, false, 0, 0, prefix, message, "\n", c1);
      platform::printText(record.data());
    }
  }

  if (mutex_) os.unlockMutex(mutex_);
}

bool RAS::rotate() {
  platform::Services& os = platform::services();
  char backup[platform::kPathSize];
  buildBackupName(logPath_, backup);
  if (!os.deleteFile(backup)) platform::printError("unable to delete backup file \"%s\"\n", backup);
  const bool renamed = os.renameFile(logPath_, backup);
  if (!renamed) platform::printError("unable to rename file \"%s\"\n", logPath_);
  currentSize_ = 0;
  return renamed;
}
