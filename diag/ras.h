// RAS: the trace log. One time-stamped line per record, appended to a file
// of bounded size that is rotated to a backup (".log" -> ".bak") once it has
// grown past sizeLimit; standard output when there is no file path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/pathsize.h"
#include "platform/platform.h"

// The size limit of a log until setSizeLimit is called (FileMax's default).
constexpr int32_t kDefaultFileMax = 2000000;

// Buffer sizes of a record's header (six numbers of at most 11 characters
// and two of at most 8 hex digits) and of its located prefix ("- file:line ",
// cut when longer), terminators included.
constexpr size_t kRecordHeaderSize = 96;
constexpr size_t kRecordPrefixSize = 64;

class RAS {
 public:
  // path null or "STDOUT" (any case): records go to standard output.
  RAS(const char* path, bool enabled, bool clear);
  virtual ~RAS();
  RAS(const RAS&) = delete;
  RAS& operator=(const RAS&) = delete;

  // Creates the log file or cuts it to zero length; no lock, no message.
  void clear();
  // A located record of the kind "-", written only while enabled. The
  // message is written unchanged ("%" is an ordinary character).
  void trace(const char* sourceFile, int line, const char* message);

  void setSizeLimit(int32_t limit) { sizeLimit_ = limit; }
  int32_t sizeLimit() const { return sizeLimit_; }
  void setEnabled(bool on) { enabled_ = on ? 1 : 0; }
  bool enabled() const { return enabled_ != 0; }
  const char* logPath() const { return logPath_; }
  int32_t currentSize() const { return currentSize_; }

 private:
  void write(const char* prefix, const char* message);
  // True when the log was renamed to the backup.
  bool rotate();

  int32_t currentSize_;
  int32_t sizeLimit_;
  char logPath_[platform::kPathSize];
  int32_t enabled_;
  void* mutex_;
};

// Pieces of a record, apart so they can be tested and fuzzed on their own.

// The backup name from at most the first 256 characters of logPath: the
// first ".log" and all behind it become ".bak", else ".bak" is appended.
// Always terminated within out's 260 bytes.
void buildBackupName(const char* logPath, char out[platform::kPathSize]);

// One whole record: header (with or without the ids), message and lineEnd,
// into out, on one line: the tabs that begin the message stay, every other
// control character of it (C0, DEL, and the C1 ones as c1 says the local
// code page writes them) is written as '?'. Returns the byte count (never
// more than size - 1; a message that does not fit is cut, the line end
// kept).
size_t formatRecord(char* out, size_t size, const std::tm& when, bool withIds, uint32_t pid, uint32_t tid,
                    const char* prefix, const char* message, const char* lineEnd, platform::C1Controls c1);
