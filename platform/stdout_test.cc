#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/stdout.h"
#include "tests/support/test.h"

namespace {

// Every system write the buffer makes, in order.
std::vector<std::string>* writes;
bool captureWrite(const char* bytes, size_t length) {
  writes->emplace_back(bytes, length);
  return true;
}

class StdoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::flushStdout();
    writes = &calls_;
    os_->writeStdout = captureWrite;
  }
  // What is still buffered goes to the capture before os_ puts the table back.
  void TearDown() override { platform::flushStdout(); }
  std::string all() const {
    std::string out;
    for (const std::string& w : calls_) out += w;
    return out;
  }
  std::string eol(std::string text) const {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string(platform::kLineEnd) : std::string(1, c);
    return out;
  }

  std::vector<std::string> calls_;
  zmxtest::ScopedServices os_;
};

TEST_F(StdoutTest, LinesAreGatheredIntoFewWritesAndNeverSplit) {
  std::string expected;
  for (int i = 0; i < 6000; ++i) {
    const std::string line = "\t        - GUI Name      = node " + std::to_string(i);
    platform::printLine(line.c_str());
    expected += line + "\n";
  }
  EXPECT_TRUE(calls_.size() > 0 && calls_.size() < 10) << calls_.size();
  platform::flushStdout();
  EXPECT_EQ(all(), eol(expected));
  for (const std::string& w : calls_) {
    EXPECT_LE(w.size(), 32u * 1024);
    EXPECT_EQ(w.substr(w.size() - strlen(platform::kLineEnd)), platform::kLineEnd);
  }
}

TEST_F(StdoutTest, TextGetsLineEndsAndBinaryKeepsItsBytesInOrder) {
  const std::string big(100 * 1024, 'b');
  platform::printText("record one\n");
  platform::printBinary("\x0a(\x0a", 3);
  platform::printText("\nbanner\nrecord two\n");
  platform::printText(big.c_str());
  platform::printBinary(big.data(), big.size());
  platform::printLine("last");
  platform::flushStdout();
  EXPECT_EQ(all(), eol("record one\n") + "\x0a(\x0a" + eol("\nbanner\nrecord two\n") + big + big + eol("last\n"));
}

// A text larger than the buffer goes out in pieces; where line feeds become
// CR LF a piece grows, and still no write is larger than the buffer.
TEST_F(StdoutTest, ALargeTextOfShortLinesKeepsEveryWriteWithinTheBuffer) {
  std::string text;
  while (text.size() < 100 * 1024) text += "line " + std::to_string(text.size()) + "\n";
  platform::printText(text.c_str());
  platform::printLine("last");
  platform::flushStdout();
  EXPECT_EQ(all(), eol(text + "last\n"));
  for (const std::string& w : calls_) EXPECT_LE(w.size(), 32u * 1024);
}

TEST_F(StdoutTest, StandardOutputIsFlushedBeforeAMessageOnStandardError) {
  platform::printLine("before");
  ::testing::internal::CaptureStderr();
  platform::printError("unable to open file \"%s\"\n", "x.log");
  const size_t flushedBeforeMessage = calls_.size();
  platform::printLine("after");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "unable to open file \"x.log\"\n");
  EXPECT_EQ(flushedBeforeMessage, 1u);
  EXPECT_EQ(calls_.at(0), eol("before\n"));
  platform::flushStdout();
  EXPECT_EQ(calls_.size(), 2u);
}

}  // namespace
