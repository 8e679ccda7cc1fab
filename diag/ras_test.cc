#include "diag/ras.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/stdout.h"
#include "tests/support/test.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;
using zmxtest::fileExists;
using zmxtest::lines;
using zmxtest::readBytes;
using zmxtest::ScratchDir;
using zmxtest::writeBytes;

const char kSource[] = "..\\com\\zmxmondm";

std::string hex(uint32_t n) {
  char text[16];
  snprintf(text, sizeof text, "%x", static_cast<unsigned>(n));
  return text;
}

// "YYYY-MM-DD hh:mm:ss pid.tid " in front of a located record of this
// process and thread.
std::string headerPattern() {
  return "\\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\\d|3[01]) ([01]\\d|2[0-3]):[0-5]\\d:[0-6]\\d " +
         hex(platform::services().processId()) + "\\." + hex(platform::services().threadId()) + " ";
}
const char kShortHeaderPattern[] = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ";

class RASTest : public ::testing::Test {
 protected:
  std::string log() const { return dir_.path("zmxmonit.log"); }
  std::string bak() const { return dir_.path("zmxmonit.bak"); }

  ScratchDir dir_;
  zmxtest::ScopedServices os_;
};

TEST_F(RASTest, LocatedRecordInTheFile) {
  RAS ras(log().c_str(), true, false);
  ras.trace(kSource, 17, "100% done %s");
  ras.trace(kSource, 123456, "");
  const std::string text = readBytes(log());
  const std::vector<std::string> got = lines(text, platform::kLineEnd);
  ASSERT_EQ(got.size(), 2u) << text;
  EXPECT_EQ(text.substr(text.size() - strlen(platform::kLineEnd)), platform::kLineEnd);
  EXPECT_TRUE(std::regex_match(got[0], std::regex(headerPattern() + "- \\.\\.\\\\com\\\\zmxmondm:17  100% done %s")))
      << got[0];
  EXPECT_TRUE(std::regex_match(got[1], std::regex(headerPattern() + "- \\.\\.\\\\com\\\\zmxmondm:123456  "))) << got[1];
}

TEST_F(RASTest, DisabledWritesNothingUntilEnabled) {
  RAS ras(log().c_str(), false, false);
  ras.trace(kSource, 1, "hidden");
  EXPECT_FALSE(fileExists(log()));
  ras.setEnabled(true);
  ras.trace(kSource, 2, "shown");
  EXPECT_EQ(lines(readBytes(log()), platform::kLineEnd).size(), 1u);
}

TEST_F(RASTest, StdoutNamesAndNoPathWriteFullHeaderToStandardOutput) {
  for (const char* path : {"STDOUT", "stdout", "StdOut", static_cast<const char*>(nullptr)}) {
    RAS ras(path, true, true);
    EXPECT_STREQ(ras.logPath(), "");
    CaptureStdout();
    ras.trace("src", 5, "to the console");
    ras.clear();
    platform::flushStdout();
    const std::string out = GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(out, std::regex(headerPattern() + "- src:5  to the console\n")))
        << (path ? path : "(none)") << ": " << out;
  }
  EXPECT_FALSE(fileExists("STDOUT"));
}

TEST_F(RASTest, PathIsCutTo259AndLongPrefixTo63Characters) {
  const std::string longPath = dir_.path(std::string(300, 'p'));
  RAS ras(longPath.c_str(), true, false);
  EXPECT_EQ(std::string(ras.logPath()), longPath.substr(0, 259));

  RAS toFile(log().c_str(), true, false);
  const std::string source(100, 's');
  toFile.trace(source.c_str(), 99, "m");
  const std::string line = lines(readBytes(log()), platform::kLineEnd).at(0);
  const std::string prefix = ("- " + source).substr(0, 63);
  EXPECT_TRUE(std::regex_match(line, std::regex(headerPattern() + prefix + " m"))) << line;
}

TEST_F(RASTest, ClearAtConstructionAndLater) {
  writeBytes(log(), "old content\n");
  RAS keep(log().c_str(), false, false);
  EXPECT_EQ(readBytes(log()), "old content\n");
  RAS cleared(log().c_str(), false, true);
  EXPECT_TRUE(fileExists(log()));
  EXPECT_EQ(readBytes(log()), "");

  writeBytes(log(), "again\n");
  cleared.clear();
  EXPECT_EQ(readBytes(log()), "");
  std::remove(log().c_str());
  cleared.clear();
  EXPECT_TRUE(fileExists(log()));

  // Unopenable: the constructor reports it, clear() stays silent.
  const std::string missing = dir_.path("no/such/dir.log");
  CaptureStderr();
  RAS bad(missing.c_str(), false, true);
  bad.clear();
  EXPECT_EQ(GetCapturedStderr(), "unable to open file \"" + missing + "\"\n");
}

TEST_F(RASTest, RotatesOnlyWhenTheFileIsLargerThanTheLimit) {
  struct Case {
    size_t existing;
    int32_t limit;
    bool rotates;
  };
  const Case cases[] = {{101, 100, true}, {100, 100, false}, {1, 0, true}, {0, 0, false}, {5000, 2000000, false}};
  for (const Case& c : cases) {
    std::remove(log().c_str());
    std::remove(bak().c_str());
    const std::string old(c.existing, 'o');
    writeBytes(log(), old);
    RAS ras(log().c_str(), true, false);
    ras.setSizeLimit(c.limit);
    CaptureStderr();
    ras.trace(kSource, 1, "next");
    GetCapturedStderr();
    const std::vector<std::string> got = lines(readBytes(log()), platform::kLineEnd);
    if (c.rotates) {
      EXPECT_EQ(readBytes(bak()), old) << c.existing << " > " << c.limit;
      ASSERT_EQ(got.size(), 1u);
      EXPECT_TRUE(std::regex_match(got[0], std::regex(headerPattern() + "- .*:1  next")));
    } else {
      EXPECT_FALSE(fileExists(bak())) << c.existing << " <= " << c.limit;
      EXPECT_EQ(readBytes(log()).substr(0, c.existing), old);
    }
  }
}

TEST_F(RASTest, LimitZeroKeepsLatestRecordAndTheOneBefore) {
  RAS ras(log().c_str(), true, false);
  ras.setSizeLimit(0);
  std::vector<std::string> errors;
  for (const char* message : {"first", "second", "third"}) {
    CaptureStderr();
    ras.trace(kSource, 1, message);
    errors.push_back(GetCapturedStderr());
  }
  // The first record found no file; the first rotation found no backup to
  // delete, says so, and renames all the same.
  EXPECT_EQ(errors[0], "");
  EXPECT_EQ(errors[1], "unable to delete backup file \"" + bak() + "\"\n");
  EXPECT_EQ(errors[2], "");
  const std::string latest = readBytes(log());
  const std::string before = readBytes(bak());
  EXPECT_NE(latest.find("  third"), std::string::npos) << latest;
  EXPECT_EQ(lines(latest, platform::kLineEnd).size(), 1u);
  EXPECT_NE(before.find("  second"), std::string::npos) << before;
  EXPECT_EQ(lines(before, platform::kLineEnd).size(), 1u);
  EXPECT_EQ(ras.currentSize(), 0);
}

TEST_F(RASTest, BackupNameWithoutDotLog) {
  const std::string path = dir_.path("trace.txt");
  writeBytes(path, "x");
  RAS ras(path.c_str(), true, false);
  ras.setSizeLimit(0);
  CaptureStderr();
  ras.trace(kSource, 1, "m");
  GetCapturedStderr();
  EXPECT_EQ(readBytes(path + ".bak"), "x");
}

TEST_F(RASTest, UnopenableFileGoesToStandardOutputWithShortHeader) {
  const std::string missing = dir_.path("no-dir/zmxmonit.log");
  RAS ras(missing.c_str(), true, false);
  CaptureStdout();
  CaptureStderr();
  ras.trace(kSource, 8, "lost 5%");
  platform::flushStdout();
  const std::string err = GetCapturedStderr();
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(err, "unable to open file \"" + missing + "\"\n");
  EXPECT_TRUE(
      std::regex_match(out, std::regex(std::string(kShortHeaderPattern) + "- \\.\\.\\\\com\\\\zmxmondm:8  lost 5%\n")))
      << out;
}

// Every file step of a record happens under the mutex, in this order.
std::vector<std::string>* journal;
void* fakeCreate() {
  journal->push_back("create");
  return journal;
}
void fakeLock(void*) { journal->push_back("lock"); }
void fakeUnlock(void*) { journal->push_back("unlock"); }
bool fakeClose(void*) {
  journal->push_back("close");
  return true;
}
bool fakeSize(const char*, int64_t*) {
  journal->push_back("size");
  return false;
}
bool fakeDelete(const char*) {
  journal->push_back("delete");
  return true;
}
bool fakeRenameFails(const char*, const char*) {
  journal->push_back("rename");
  return false;
}
// The log opens at 10 bytes; the handles are numbered in order of opening.
int opened;
void* fakeOpenLog(const char*, int64_t* size) {
  *size = 10;
  journal->push_back("open log " + std::to_string(++opened));
  return reinterpret_cast<void*>(static_cast<intptr_t>(opened));
}
bool fakeAppendLog(void* log, const char*, size_t) {
  journal->push_back("append " + std::to_string(reinterpret_cast<intptr_t>(log)));
  return true;
}
void fakeCloseLog(void* log) { journal->push_back("close log " + std::to_string(reinterpret_cast<intptr_t>(log))); }
bool fakeRename(const char*, const char*) {
  journal->push_back("rename");
  return true;
}
int64_t fakeNow() {
  journal->push_back("clock");
  return 0;
}

// The record's time is read once the lock of the file it goes to is held.
// The old log stays open (and locked) through the rotation and is closed
// before the new one is opened; the record goes to the new log, or after a
// failed rename to the old one through the handle that already holds its
// lock.
TEST_F(RASTest, RecordIsTimedMeasuredRotatedAndWrittenUnderTheLock) {
  os_->now = fakeNow;
  os_->createMutex = fakeCreate;
  os_->lockMutex = fakeLock;
  os_->unlockMutex = fakeUnlock;
  os_->closeMutex = fakeClose;
  os_->fileSize = fakeSize;
  os_->deleteFile = fakeDelete;
  os_->openLog = fakeOpenLog;
  os_->appendLog = fakeAppendLog;
  os_->closeLog = fakeCloseLog;
  struct Case {
    bool (*rename)(const char*, const char*);
    std::vector<std::string> calls;
    std::string errors;
  };
  const Case cases[] = {
      {fakeRename,
       {"create", "lock", "open log 1", "delete", "rename", "close log 1", "open log 2", "clock", "append 2",
        "close log 2", "unlock", "close"},
       ""},
      {fakeRenameFails,
       {"create", "lock", "open log 1", "delete", "rename", "clock", "append 1", "close log 1", "unlock", "close"},
       "unable to rename file \"" + log() + "\"\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> calls;
    journal = &calls;
    opened = 0;
    os_->renameFile = c.rename;
    {
      RAS ras(log().c_str(), true, false);
      ras.setSizeLimit(9);
      CaptureStderr();
      ras.trace(kSource, 1, "m");
      // A failed rename still counts as a rotation: the size starts at 0.
      EXPECT_EQ(ras.currentSize(), 0);
      EXPECT_EQ(GetCapturedStderr(), c.errors);
    }
    EXPECT_EQ(calls, c.calls);
  }
}

void* noMutex() { return nullptr; }
// Reports a failure, but still releases the mutex so the test leaks nothing.
bool closeFails(void* mutex) {
  platform::systemServices().closeMutex(mutex);
  return false;
}
uint32_t errorCode() { return 0x5af; }

TEST_F(RASTest, MutexFailuresAreReportedWithTheSystemCode) {
  os_->lastError = errorCode;
  os_->createMutex = noMutex;
  CaptureStderr();
  {
    RAS ras(log().c_str(), true, true);
    EXPECT_STREQ(ras.logPath(), "");
    CaptureStdout();
    ras.trace(kSource, 3, "unlocked");
    platform::flushStdout();
    EXPECT_NE(GetCapturedStdout().find("  unlocked\n"), std::string::npos);
  }
  EXPECT_EQ(GetCapturedStderr(), "unable to create mutex semaphore; rc = X'5AF'\n");
  EXPECT_FALSE(fileExists(log()));

  os_->createMutex = os_.saved().createMutex;
  os_->closeMutex = closeFails;
  CaptureStderr();
  { RAS ras(log().c_str(), false, false); }
  EXPECT_EQ(GetCapturedStderr(), "unable to close mutex semaphore; rc = X'5AF'\n");
}

}  // namespace
