#include "substitutes/monap-test/ledger.h"

#include <gtest/gtest.h>

namespace monap {
namespace {

TEST(LedgerTest, EachRecordComesBackOnceToItsOwnEntryPoint) {
  Ledger ledger;
  uint32_t a = 0, b = 0, c = 0;
  void* handle = ledger.handOut(RecordKind::kHandle, {1, 2, 3}, &a);
  void* data = ledger.handOut(RecordKind::kData, {}, &b);
  void* meta = ledger.handOut(RecordKind::kMetaData, {4}, &c);
  ASSERT_TRUE(handle && data && meta);
  EXPECT_EQ(std::vector<uint32_t>({a, b, c}), std::vector<uint32_t>({1, 2, 3}));
  EXPECT_EQ(static_cast<unsigned char*>(handle)[2], 3);
  EXPECT_EQ(ledger.outstanding(), "#1,#2,#3");

  int foreign = 0;
  struct Case {
    RecordKind kind;
    const void* record;
    const char* said;
  } cases[] = {
      {RecordKind::kData, data, "#2"},
      {RecordKind::kData, data, "#2 again"},
      {RecordKind::kData, handle, "#1 wrong-kind HandleInfo"},
      {RecordKind::kData, &foreign, "unknown"},
      {RecordKind::kData, nullptr, "null"},
  };
  for (const Case& k : cases) EXPECT_EQ(ledger.takeBack(k.kind, k.record), k.said);
  EXPECT_EQ(ledger.outstanding(), "#1,#3");

  EXPECT_EQ(ledger.takeBack(RecordKind::kHandle, handle), "#1");
  EXPECT_EQ(ledger.takeBack(RecordKind::kMetaData, meta), "#3");
  EXPECT_EQ(ledger.outstanding(), "none");

  ledger.clear();
  uint32_t again = 0;
  ledger.handOut(RecordKind::kNodeList, {}, &again);
  EXPECT_EQ(again, 1u);  // numbering starts over
}

}  // namespace
}  // namespace monap
