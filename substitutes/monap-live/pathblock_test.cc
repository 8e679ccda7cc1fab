#include "substitutes/monap-live/pathblock.h"

#include <gtest/gtest.h>

#include "substitutes/monap-live/testclient.h"

namespace {

TEST(PathBlock, ReadsMembersInOrder) {
  const livetest::Members members = {"BRESKOTA", "Process", "caf\xC3\xA9", "\xF0\x9D\x84\x9E"};
  std::string block = livetest::pathBlock(members);
  std::vector<std::string> read;
  ASSERT_TRUE(live::readPathBlock(livetest::asPath(block), read));
  EXPECT_EQ(members, read);

  block = livetest::pathBlock({});
  ASSERT_EQ(19u, block.size());
  read.push_back("stale");
  ASSERT_TRUE(live::readPathBlock(livetest::asPath(block), read));
  EXPECT_TRUE(read.empty());
}

TEST(PathBlock, RefusesBlocksThatPointOutsideThemselves) {
  const std::string good = livetest::pathBlock({"TALVIK", "2872344980"});
  const struct {
    const char* what;
    size_t offset;
    uint32_t value;
  } faults[] = {
      {"total below the header", 0, 18},
      {"total cuts the last text", 0, 40},
      {"member count beyond the block", 11, 1000000},
      {"offset into the offset table", 15, 19},
      {"offset at the end", 19, static_cast<uint32_t>(good.size())},
  };
  for (const auto& f : faults) {
    std::string block = good;
    rec::put32(&block[0], f.offset, f.value);
    std::vector<std::string> read = {"stale"};
    EXPECT_FALSE(live::readPathBlock(livetest::asPath(block), read)) << f.what;
    EXPECT_TRUE(read.empty()) << f.what;
  }
  std::vector<std::string> read;
  EXPECT_FALSE(live::readPathBlock(nullptr, read));
}

}  // namespace
