// The CIM datetime text of a boot moment.
#include <gtest/gtest.h>

#include "substitutes/monap-live/monitor.h"

namespace {

TEST(CimDateTime, LocalTimeWithItsOffsetInMinutes) {
  const struct {
    int64_t utc;
    int offset;
    const char* text;
  } cases[] = {
      {0, 0, "19700101000000.000000+000"},
      {1797845379, 60, "20261221102939.000000+060"},    // 2026-12-21 09:29:39 UTC
      {1797811200, -300, "20261220190000.000000-300"},  // midnight UTC, the day before in local time
      {1709251199, 0, "20240229235959.000000+000"},     // a leap day
      {1709251199, 330, "20240301052959.000000+330"},   // across the month's end
      {-1, 0, "19691231235959.000000+000"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, live::cimDateTime(c.utc, c.offset)) << c.utc;
}

}  // namespace
