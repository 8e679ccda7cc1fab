#include <gtest/gtest.h>

#include "serve/answer.h"
#include "serve/server.h"
#include "serve/zmxserve.h"

namespace {

TEST(Answer, StatusForEveryPathAndMethod) {
  const struct {
    const char *method, *target;
    unsigned status;
    const char* allow;
  } cases[] = {
      {"GET", "/metrics", 200, ""},
      {"HEAD", "/metrics", 200, ""},
      {"GET", "/metrics?name[]=x", 200, ""},  // Prometheus' params, ignored
      {"GET", "/", 200, ""},
      {"POST", "/metrics", 405, "GET, HEAD"},
      {"DELETE", "/", 405, "GET, HEAD"},
      {"BREW", "/metrics", 405, "GET, HEAD"},
      {"GET", "/metrics/", 404, ""},
      {"GET", "/Metrics", 404, ""},
      {"POST", "/nothing", 404, ""},
      {"GET", "/../../etc/passwd", 404, ""},
      {"GET", "http://host/metrics", 400, ""},
      {"OPTIONS", "*", 400, ""},
      {"GET", "", 400, ""},
  };
  for (const auto& c : cases) {
    int scraped = 0;
    const Answer a = answer(c.method, c.target, [&] {
      ++scraped;
      return std::string("m 1\n");
    });
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(a.allow, c.allow) << c.method << " " << c.target;
    // Only a scrape reads the monitors.
    const bool isScrape = c.status == 200 && std::string(c.target).rfind("/metrics", 0) == 0;
    EXPECT_EQ(scraped, isScrape ? 1 : 0) << c.method << " " << c.target;
    if (isScrape) {
      EXPECT_EQ(a.contentType, "text/plain; version=0.0.4");
    }
    if (isScrape) {
      EXPECT_EQ(a.body, "m 1\n");
    }
  }
}

TEST(Listen, AddressAndPort) {
  const struct {
    const char* text;
    bool ok;
    const char* address;
    unsigned short port;
  } cases[] = {
      {"127.0.0.1:9731", true, "127.0.0.1", 9731},
      {"0.0.0.0:0", true, "0.0.0.0", 0},
      {"[::1]:65535", true, "::1", 65535},
      {"[::]:80", true, "::", 80},
      {"::1:80", false, "", 0},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:", false, "", 0},
      {"127.0.0.1:9x", false, "", 0},
      {"localhost:9731", false, "", 0},  // no name lookup
      {"9731", false, "", 0},
      {"[127.0.0.1]:80", false, "", 0},
      {"127.0.0.1:0000080", false, "", 0},
  };
  for (const auto& c : cases) {
    std::string address;
    unsigned short port = 0;
    EXPECT_EQ(parseListen(c.text, address, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(address, c.address) << c.text;
    }
    if (c.ok) {
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

TEST(ServeOptions, CommandLines) {
  const struct {
    std::vector<std::string> args;
    bool ok;
  } cases[] = {
      {{"--config", "x.conf"}, true},
      {{"--config", "x.conf", "--listen", "[::1]:1", "--discover", "86400", "--log", "l", "--service"}, true},
      {{"--help"}, true},
      {{}, false},
      {{"--config"}, false},
      {{"--config", ""}, false},
      {{"--config", "x", "--discover", "0"}, false},
      {{"--config", "x", "--discover", "1.5"}, false},
      {{"--config", "x", "--listen", "host:1"}, false},
      {{"--config", "x", "extra"}, false},
  };
  for (const auto& c : cases) {
    ServeOptions o;
    std::string error;
    EXPECT_EQ(parseServeOptions(c.args, o, error), c.ok) << (c.args.empty() ? "" : c.args[0]) << " " << error;
    if (!c.ok) {
      EXPECT_EQ(error.rfind("usage: ", 0), 0u) << error;
    }
  }
  ServeOptions o;
  std::string error;
  ASSERT_TRUE(parseServeOptions({"--config", "x"}, o, error));
  EXPECT_EQ(o.listen, "127.0.0.1:9731");
  EXPECT_EQ(o.discoverMs, 60000u);
}

}  // namespace
