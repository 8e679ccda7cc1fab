#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "com/programstate.h"
#include "com/zmxmondm.h"

namespace {

TEST(FormatMessage, CutsAtTheBufferAndCountsWhatItWrote) {
  std::string longText(1000, 'x');
  EXPECT_EQ(formatMessage("%s", longText.c_str()), 255);
  EXPECT_EQ(std::strlen(state.message), 255u);
  EXPECT_EQ(formatMessage("a%sb", "-"), 3);
  EXPECT_STREQ(state.message, "a-b");
  // A '%' reaching the trace as text stays a character.
  EXPECT_EQ(formatMessage("%s", "100%"), 4);
}

}  // namespace
