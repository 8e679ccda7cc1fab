#include "substitutes/monap-test/scenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monapi/records.h"
#include "tests/support/test.h"

namespace monap {
namespace {

using zmxtest::hex;

Scenario parse(const std::string& text) {
  Scenario scenario;
  std::string error;
  EXPECT_TRUE(parseScenario(text, &scenario, &error)) << error;
  return scenario;
}

const std::vector<unsigned char>& only(const Sequence& sequence) {
  static const std::vector<unsigned char> none;
  EXPECT_EQ(sequence.answers.size(), 1u);
  return sequence.answers.empty() ? none : sequence.answers[0].bytes;
}

// The fixed records, byte for byte; a5 marks the bytes the tool must not
// interpret.
TEST(ScenarioTest, FixedRecordsAreLaidOutAsTheToolReadsThem) {
  struct Case {
    const char* line;
    const Sequence& (*of)(const Scenario&);
    std::string bytes;
  } cases[] = {
      // clang-format off
      {"handle rc=-2 handle=0x11223344", [](const Scenario& s) -> const Sequence& { return s.handles; },
       "a5a5a5a5a5a5a5a5" "feffffff" "44332211"},
      {"metadata rc=7 rate=20000", [](const Scenario& s) -> const Sequence& { return s.metaData; },
       "a5a5a5a5a5a5a5a5" "07000000" "a5a5a5a5a5a5a5a5" "204e0000"},
      {"data number=12.5 time=4294967295", [](const Scenario& s) -> const Sequence& { return s.dataPoints; },
       "a5a5a5a5a5a5a5a5" "00000000" "01000000" "a5a5a5a5" "ffffffff" "0000000000002940" "24000000" "00"},
      // A string as UTF-8 (é: two CompUnicode groups) sets flag 2.
      {"data string=\"\xc3\xa9 x\"", [](const Scenario& s) -> const Sequence& { return s.dataPoints; },
       "a5a5a5a5a5a5a5a5" "00000000" "02000000" "a5a5a5a5" "00000000" "0000000000000000" "24000000"
       "cb40" "02" "0f" "00"},
      // Both flags, exact bits of the double, a raw string, flags as given.
      {"data rc=0 flags=0xFF bits=7ff8000000000001 stringhex=0102",
       [](const Scenario& s) -> const Sequence& { return s.dataPoints; },
       "a5a5a5a5a5a5a5a5" "00000000" "ff000000" "a5a5a5a5" "00000000" "010000000000f87f" "24000000"
       "0102" "00"},
      {"handle hex 0102 03", [](const Scenario& s) -> const Sequence& { return s.handles; },
       "010203" "00000000000000000000000000"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Scenario scenario = parse(c.line);
    EXPECT_EQ(hex(only(c.of(scenario))), c.bytes);
  }
}

TEST(ScenarioTest, NodeListsFromNodesFromHexAndGenerated) {
  struct Case {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"nodelist\n"
       "node gui=A locale=de symbolic=bc leaf=2 type=3\n"
       "node guihex=ff localehex=010203040506 symbolichex=\n",
       // header: 17, five a5, members 2, rc 0
       std::string("11000000") + "a5a5a5a5a5" + "02000000" + "00000000" +
           // entry 1: 21 fixed bytes, "A", "bc"
           "1a000000" + "a5" + "13530000" + "0000" + "02" + "03" + "15000000" + "17000000" + "4100" + "236300" +
           // entry 2: locale fills all six bytes; empty symbolic name
           "18000000" + "a5" + "010203040506" + "00" + "01" + "15000000" + "17000000" + "ff00" + "00"},
      {"nodelist rc=5 members=-1\n", std::string("11000000") + "a5a5a5a5a5" + "ffffffff" + "05000000"},
      {"nodelist hex 11000000\nhex 0000000000 00000000 ff\n",
       std::string("11000000") + "0000000000" + "00000000" + "ff" + "000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Scenario scenario = parse(c.text);
    EXPECT_EQ(hex(only(scenario.nodeLists)), c.bytes);
  }

  Scenario generated = parse("nodelist generate=3\n");
  const std::vector<unsigned char>& block = only(generated.nodeLists);
  const NodeList* list = reinterpret_cast<const NodeList*>(block.data());
  ASSERT_EQ(nodelist::members(list), 3);
  const unsigned char* entry = nodelist::firstEntry(list);
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(nodeentry::dataType(entry), i % 2 ? 1 : 2);
    EXPECT_EQ(nodeentry::isLeaf(entry), 1);
    std::string number = std::to_string(i);
    std::vector<unsigned char> gui, symbolic;
    ASSERT_TRUE(utf8ToCompUnicode("Node " + number, &gui));
    ASSERT_TRUE(utf8ToCompUnicode("node" + number, &symbolic));
    EXPECT_EQ(std::string(nodeentry::guiName(entry)), std::string(gui.begin(), gui.end()));
    EXPECT_EQ(std::string(nodeentry::symbolicName(entry)), std::string(symbolic.begin(), symbolic.end()));
    entry += nodeentry::entryLength(entry);
  }
  EXPECT_EQ(entry, block.data() + block.size());
}

TEST(ScenarioTest, SuccessiveCallsTakeSuccessiveAnswersAndTheLastRepeats) {
  Scenario scenario = parse("init 3\nterm -1\nlogdebug 9\ndata null\ndata rc=1\ndata number=2\n");
  EXPECT_EQ(scenario.init, 3);
  EXPECT_EQ(scenario.term, -1);
  EXPECT_EQ(scenario.logDebug, 9);
  std::vector<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    const Answer* a = scenario.dataPoints.take();
    ASSERT_NE(a, nullptr);
    seen.push_back(a->null ? "null"
                           : "rc=" + std::to_string(rec::i32(a->bytes.data(), datapoint::kRc)) +
                                 " flags=" + std::to_string(rec::u32(a->bytes.data(), datapoint::kFlags)));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"null", "rc=1 flags=0", "rc=0 flags=1", "rc=0 flags=1", "rc=0 flags=1"}));
  EXPECT_EQ(scenario.handles.take(), nullptr);  // nothing given: null
}

TEST(ScenarioTest, FaultsNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"# fine\n\nfrobnicate", "line 3: unknown keyword \"frobnicate\""},
      {"handle handle=12x", "line 1: bad handle field \"handle\""},
      {"metadata speed=3", "line 1: bad metadata field \"speed\""},
      {"data string=\"open", "line 1: unterminated quoted value"},
      {"data string=\"\xff\"", "line 1: bad data field \"string\""},
      {"node gui=A", "line 1: node belongs under a nodelist line"},
      {"nodelist\nnode locale=abcdef", "line 2: locale does not fit its six bytes"},
      {"nodelist\nnode leaf=256", "line 2: bad node field \"leaf\""},
      {"data rc=0\nhex 00", "line 2: hex continues a record given as hex only"},
      {"nodelist hex 1", "line 1: bad hex bytes"},
      {"init", "line 1: init takes one number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Scenario scenario;
    std::string error;
    EXPECT_FALSE(parseScenario(c.text, &scenario, &error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace monap
