#include <gtest/gtest.h>

#include <winternl.h>

#include <string>

#include "platform/platform.h"
#include "platform/support-win32.h"
#include "tests/support/test.h"

namespace {

ACCESS_MASK grantedAccess(HANDLE handle) {
  PUBLIC_OBJECT_BASIC_INFORMATION info = {};
  ULONG length = 0;
  if (NtQueryObject(handle, ObjectBasicInformation, &info, sizeof info, &length) != 0) return 0;
  return info.GrantedAccess;
}

// Another holder of the writers' lock byte (2^63 - 2): a second handle of
// this process will do, locks belong to the handle that took them.
HANDLE holdWritersByte(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  OVERLAPPED at = {};
  at.Offset = 0xFFFFFFFE;
  at.OffsetHigh = 0x7FFFFFFF;
  if (file == INVALID_HANDLE_VALUE ||
      !LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// A record that has the lock writes through a handle that may seek and cut
// back a short write; one that waited the lock out appends through a handle
// that may only append, which the system places whole at the end of the
// file whoever else appends meanwhile.
TEST(LogFile, ARecordWithoutTheLockWritesThroughAHandleThatMayOnlyAppend) {
  zmxtest::ScratchDir dir;
  const std::string path = dir.path("zmxmonit.log");
  const platform::Services& os = platform::systemServices();
  int64_t size = -1;

  void* locked = os.openLog(path.c_str(), &size);
  ASSERT_NE(locked, nullptr);
  EXPECT_NE(grantedAccess(static_cast<HANDLE>(locked)) & FILE_WRITE_DATA, 0u);
  EXPECT_TRUE(os.appendLog(locked, "one\r\n", 5));
  os.closeLog(locked);

  platform::ScopedHandle holder(holdWritersByte(path));
  ASSERT_TRUE(holder.valid());
  void* unlocked = os.openLog(path.c_str(), &size);
  ASSERT_NE(unlocked, nullptr);
  EXPECT_EQ(size, 5);
  const ACCESS_MASK access = grantedAccess(static_cast<HANDLE>(unlocked));
  EXPECT_NE(access & FILE_APPEND_DATA, 0u);
  EXPECT_EQ(access & FILE_WRITE_DATA, 0u);
  EXPECT_TRUE(os.appendLog(unlocked, "two\r\n", 5));
  os.closeLog(unlocked);
  EXPECT_EQ(zmxtest::readBytes(path), "one\r\ntwo\r\n");
}

}  // namespace
