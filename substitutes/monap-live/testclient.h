// What the tests use to talk to the library the way the tool does: path
// blocks written from the layout, listings decoded, values fetched with the
// tool's waiting loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "monapi/records.h"
// The library's entry points, linked directly.
#include "monapi/zmxmonap.h"

namespace livetest {

using Members = std::vector<std::string>;  // UTF-8

// The path block for members, locale "en".
std::string pathBlock(const Members& members);
inline const PathBuffer* asPath(const std::string& block) { return reinterpret_cast<const PathBuffer*>(block.data()); }

struct Entry {
  std::string gui, locale, symbolic;
  bool leaf = false;
  uint8_t dataType = 0;
};

struct Listing {
  bool present = false;
  int32_t rc = -1;
  std::vector<Entry> entries;
  std::vector<std::string> problems;  // layout faults seen while decoding
};
Listing list(const Members& members);
// The symbolic names of a listing.
std::vector<std::string> names(const Listing& listing);

struct Fetched {
  int32_t handleRc = -1;
  int32_t metaRc = -1;
  int32_t dataRate = 0;
  int32_t dataRc = -1;
  uint32_t flags = 0;
  uint32_t timestamp = 0;
  double number = 0;
  std::string text;  // UTF-8
  int requests = 0;
};
// GetHandle, GetMetaData, then GetData until valid, sleeping the data rate
// between requests at most maxSleeps times. Every record goes back.
Fetched fetch(const Members& members, int maxSleeps = 3);
// The fields of a DataPoint, its string decoded.
void readDataPoint(const DataPoint* d, Fetched& out);

// Implemented per operating system beside the reading tests.
uint32_t ownProcessId();
// Whether the system counts interrupts per processor. Where it does not,
// Interrupts/sec has no value (never a guessed one).
bool interruptsCounted();
// Whether the system has services to list (Windows does, Linux does not).
bool hasServices();

// Init before each test and Term after it, as the tool does per run.
class LiveLibrary : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, ZMXMonAPIInit()); }
  void TearDown() override { ZMXMonAPITerm(); }
};

}  // namespace livetest
