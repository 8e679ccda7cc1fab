#include "substitutes/monap-test/ledger.h"

#include <gtest/gtest.h>

namespace monap {
namespace {

TEST(LedgerTest, EachRecordComesBackOnceToItsOwnEntryPoint) {
  Ledger ledger;
  uint32_t a = 0, b = 0, c = 0;
  void* handle = ledger.handOut(Kind::kHandle, {1, 2, 3}, &a);
  void* data = ledger.handOut(Kind::kData, {}, &b);
  void* meta = ledger.handOut(Kind::kMetaData, {4}, &c);
  ASSERT_TRUE(handle && data && meta);
  EXPECT_EQ(std::vector<uint32_t>({a, b, c}), std::vector<uint32_t>({1, 2, 3}));
  EXPECT_EQ(static_cast<unsigned char*>(handle)[2], 3);
  EXPECT_EQ(ledger.outstanding(), "#1,#2,#3");

  int foreign = 0;
  struct Case {
    Kind kind;
    const void* record;
    const char* said;
  } cases[] = {
      {Kind::kData, data, "#2"},
      {Kind::kData, data, "#2 again"},
      {Kind::kData, handle, "#1 wrong-kind HandleInfo"},
      {Kind::kData, &foreign, "unknown"},
      {Kind::kData, nullptr, "null"},
  };
  for (const Case& k : cases) EXPECT_EQ(ledger.takeBack(k.kind, k.record), k.said);
  EXPECT_EQ(ledger.outstanding(), "#1,#3");

  EXPECT_EQ(ledger.takeBack(Kind::kHandle, handle), "#1");
  EXPECT_EQ(ledger.takeBack(Kind::kMetaData, meta), "#3");
  EXPECT_EQ(ledger.outstanding(), "none");

  ledger.clear();
  uint32_t again = 0;
  ledger.handOut(Kind::kNodeList, {}, &again);
  EXPECT_EQ(again, 1u);  // numbering starts over
}

}  // namespace
}  // namespace monap
