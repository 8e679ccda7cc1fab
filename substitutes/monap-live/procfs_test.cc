#include "substitutes/monap-live/procfs.h"

#include <gtest/gtest.h>

namespace {

TEST(ProcFiles, NetDevColumnsAreTheirOwnCounters) {
  // Every figure differs, so that a counter read from the wrong column shows.
  const char* text =
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
      "carrier compressed\n"
      "    lo: 1000 11 3 4 5 6 7 8 2000 21 9 10 11 12 13 14\n"
      "\xff\xfe: 1 2 30 0 0 0 0 0 4 5 60 0 0 0 0 0\n"
      "  cut: 1 2 3\n";
  std::vector<live::NetInterface> list = live::parseNetDev(text);
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ("lo", list[0].name);
  EXPECT_EQ(1000u, list[0].bytesReceived);
  EXPECT_EQ(2000u, list[0].bytesSent);
  EXPECT_EQ(3, list[0].receiveErrors);
  EXPECT_EQ(9, list[0].sendErrors);
  EXPECT_EQ("\xff\xfe", list[1].id);
  EXPECT_EQ("\xEF\xBF\xBD\xEF\xBF\xBD", list[1].name);
  EXPECT_EQ(30, list[1].receiveErrors);
  EXPECT_EQ(60, list[1].sendErrors);
}

TEST(ProcFiles, NodeNameSplitsAtItsFirstDot) {
  const struct {
    const char* node;
    std::optional<std::string> host, domain;
  } cases[] = {
      {"host.example.org", "host", "example.org"},   {"host", "host", std::nullopt},   {"host.", "host", ""},
      {".example.org", std::nullopt, "example.org"}, {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    live::NodeName n = live::splitNodeName(c.node);
    EXPECT_EQ(c.host, n.host) << c.node;
    EXPECT_EQ(c.domain, n.domain) << c.node;
  }
  EXPECT_EQ("example.org", live::resolverDomain("# x\nsearch a.example b.example\ndomain example.org\n"));
  EXPECT_EQ("a.example", live::resolverDomain("nameserver 10.0.0.1\nsearch a.example b.example\n"));
  EXPECT_EQ(std::nullopt, live::resolverDomain("search .\n"));
}

TEST(ProcFiles, StatFieldsCountFromTheLastParenthesis) {
  // A name may hold blanks, parentheses and line feeds.
  const std::string text =
      "4242 (a) b\n(c) S 1 4242 4242 0 -1 4194304 100 0 0 0 250 125 0 0 20 0 3 0 987654 10000000 512 "
      "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 2 0 0 0 0 0\n";
  live::ProcStat s;
  ASSERT_TRUE(live::parseStat(text, s));
  EXPECT_EQ("a) b\n(c", s.name);
  EXPECT_EQ(250u, s.userTicks);
  EXPECT_EQ(125u, s.systemTicks);
  EXPECT_EQ(3u, s.threads);
  EXPECT_EQ(987654u, s.startTicks);
  EXPECT_EQ(512u, s.residentPages);
  EXPECT_EQ("a) b\n(c", live::parseStatName(text));
  EXPECT_FALSE(live::parseStat("4242 (cut) S 1 2 3", s));
}

}  // namespace
