#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "check/batch.h"
#include "check/ciminstance.h"
#include "check/exposition.h"
#include "check/numbertext.h"
#include "check/options.h"
#include "check/range.h"
#include "check/unicode.h"
#include "check/zmxcheck.h"

namespace {

TEST(NumberText, ShortestPlainDecimalThatReadsBack) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {12.5, "12.5"},
      {25272991744.0, "25272991744"},
      {0.1, "0.1"},
      {-3, "-3"},
      {0, "0"},
      {-0.0, "-0"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {1.0 / 3, "0.3333333333333333"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(numberText(c.value), c.text) << c.text;
  // The extremes fit and read back exactly.
  for (double v : {std::numeric_limits<double>::max(), -std::numeric_limits<double>::denorm_min()}) {
    const std::string text = numberText(v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v);
    EXPECT_EQ(text.find('e'), std::string::npos);
  }
}

TEST(Unicode, Utf8RoundTripJoinsSurrogatePairs) {
  const std::string texts[] = {"C:", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80 emoji", ""};
  for (const std::string& t : texts) {
    const std::string cu = unicode::toCompUnicode(unicode::fromUtf8(t));
    EXPECT_EQ(unicode::toUtf8(unicode::fromCompUnicode(cu.c_str())), t);
  }
  EXPECT_EQ(unicode::fromUtf8("\xF0\x9F\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
  // Malformed bytes: each gives U+FFFD on its own, the rest stays.
  EXPECT_EQ(unicode::fromUtf8("a\x80"
                              "b\xC0\xAF"
                              "c\xED\xA0\x80"),
            (std::u16string{'a', 0xFFFD, 'b', 0xFFFD, 0xFFFD, 'c', 0xFFFD, 0xFFFD, 0xFFFD}));
  EXPECT_EQ(unicode::fromUtf8("\xE2\x82"), (std::u16string{0xFFFD, 0xFFFD}));
  EXPECT_EQ(unicode::toUtf8(std::u16string{0xD800, 'x'}), "\xEF\xBF\xBDx");
}

TEST(Unicode, JsonEscapesEveryControlCharacterAndReplacesLoneSurrogates) {
  EXPECT_EQ(unicode::jsonQuoted(u"a\"b\\c/"), "\"a\\\"b\\\\c/\"");
  EXPECT_EQ(unicode::jsonQuoted(std::u16string{1, '\n', 0x1F, 0x7F}), "\"\\u0001\\u000A\\u001F\\u007F\"");
  EXPECT_EQ(unicode::jsonQuoted(std::u16string{0xE9, 0xD83D, 0xDE00}), "\"\xC3\xA9\xF0\x9F\x98\x80\"");
  // jq and Zabbix refuse a lone surrogate's \uXXXX escape: U+FFFD, as toUtf8 gives.
  EXPECT_EQ(unicode::jsonQuoted(std::u16string{0xDE00, 0xD83D, 'x', 0xD800}),
            "\"\xEF\xBF\xBD\xEF\xBF\xBDx\xEF\xBF\xBD\"");
}

TEST(Range, PluginSyntax) {
  const struct {
    const char* range;
    double value;
    bool alert;
  } cases[] = {
      {"10", -1, true},     {"10", 0, false},       {"10", 10, false},     {"10", 10.5, true},    {"10:", 9.99, true},
      {"10:", 10, false},   {"10:", 1e9, false},    {"~:10", -1e9, false}, {"~:10", 10.01, true}, {"10:20", 9, true},
      {"10:20", 15, false}, {"10:20", 21, true},    {"@10:20", 10, true},  {"@10:20", 20, true},  {"@10:20", 9, false},
      {"-5:-1", -3, false}, {"0.5:1.5", 1.6, true},
  };
  for (const auto& c : cases) {
    Range r;
    std::string error;
    ASSERT_TRUE(parseRange(c.range, r, error)) << c.range;
    EXPECT_EQ(alerts(r, c.value), c.alert) << c.range << " " << c.value;
  }
  for (const char* bad : {"", "abc", "20:10", "1,5", "10:x", "@", "nan", "0x10", "1e999"}) {
    Range r;
    std::string error;
    EXPECT_FALSE(parseRange(bad, r, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

TEST(CimInstance, NamesBothWays) {
  CimInstance c;
  ASSERT_TRUE(parseCimInstance("Win32_Service.Name=\"Spooler\"", c));
  EXPECT_EQ(c.className, "Win32_Service");
  EXPECT_EQ(c.key, "Name");
  EXPECT_EQ(c.value, "Spooler");
  ASSERT_TRUE(parseCimInstance("Win32_Service.Name=\"a\\\"b\\\\c\"", c));
  EXPECT_EQ(c.value, "a\"b\\c");
  ASSERT_TRUE(parseCimInstance("Win32_OperatingSystem=@", c));
  EXPECT_EQ(c.className, "Win32_OperatingSystem");
  EXPECT_EQ(c.key, "");
  for (const char* other : {"C:", "_Total", "Win32_Service", "ROOT\\CIMV2", "a.b=\"x", "a.b=\"x\"y\"", ".b=\"x\""})
    EXPECT_FALSE(parseCimInstance(other, c)) << other;

  EXPECT_EQ(cimMember("Win32_Service"), "Win32_Service");
  EXPECT_EQ(cimMember("Win32_OperatingSystem=@"), "Win32_OperatingSystem=@");
  EXPECT_EQ(cimMember("Win32_Service.Name=Spooler"), "Win32_Service.Name=\"Spooler\"");
  EXPECT_EQ(cimMember("Win32_Service.Name=a\"b\\c=d"), "Win32_Service.Name=\"a\\\"b\\\\c=d\"");
  // What cimMember makes reads back as the value given.
  ASSERT_TRUE(parseCimInstance(cimMember("X.K=a\"b\\"), c));
  EXPECT_EQ(c.value, "a\"b\\");
}

TEST(Options, CommandLines) {
  Options o;
  std::string error;
  ASSERT_TRUE(parseOptions({"value", "--timeout", "0.5", "--", "-x", "", "Memory", ""}, o, error)) << error;
  EXPECT_EQ(o.timeoutMs, 500u);
  EXPECT_EQ(o.members, (std::vector<std::string>{"-x", "Memory"}));
  ASSERT_TRUE(parseOptions({"value", "--cim", "Win32_Service.Name=Spooler", "--", "State", "", ""}, o, error));
  EXPECT_EQ(o.members, (std::vector<std::string>{"DUNMORL", "ROOT\\CIMV2", "Win32_Service.Name=\"Spooler\"", "State"}));
  ASSERT_TRUE(parseOptions({"discover"}, o, error));
  EXPECT_TRUE(o.members.empty());
  ASSERT_TRUE(parseOptions({"check", "-w", "80", "-c", "@1:2", "-u", "%", "-l", "cpu", "A", "B"}, o, error));
  EXPECT_EQ(o.warning, "80");
  EXPECT_EQ(o.critical, "@1:2");
  // After the first member everything is a member.
  ASSERT_TRUE(parseOptions({"value", "A", "--timeout", "1"}, o, error));
  EXPECT_EQ(o.members.size(), 3u);
  EXPECT_EQ(o.timeoutMs, 2000u);

  const std::vector<std::vector<std::string>> bad = {
      {},
      {"nope"},
      {"value"},
      {"value", "", ""},
      {"value", "--timeout", "1,5", "A"},
      {"value", "--timeout", "3601", "A"},
      {"value", "--timeout", "-1", "A"},
      {"value", "--timeout"},
      {"value", "--json", "A"},
      {"value", "--cim", "", "A"},
      {"check", "-u", "5s", "A"},
      {"check", "-u", "a b", "A"},
      {"export", "x y"},
      {"export", "-o", "f"},
      {"export", "-o", "f", "--config", "c", "x \"a\""},
  };
  for (const auto& args : bad) {
    EXPECT_FALSE(parseOptions(args, o, error)) << (args.empty() ? "" : args.back());
    EXPECT_EQ(error.compare(0, 7, "usage: "), 0) << error;
  }
}

TEST(Options, UsageErrorsNameWhatIsWrong) {
  Options o;
  std::string error;
  // clang-format off
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "usage: a command is needed (value, discover, check, export, batch); zmxcheck --help shows them"},
      {{"valeu"}, "usage: unknown command valeu; zmxcheck --help shows the commands"},
      {{"value", "--foo"}, "usage: unknown option --foo for value; zmxcheck --help shows the options"},
      {{"value", "--foo", "A"}, "usage: unknown option --foo for value; zmxcheck --help shows the options"},
      {{"value", "-w", "1", "A"}, "usage: unknown option -w for value; zmxcheck --help shows the options"},
      {{"export", "--cim", "X"}, "usage: unknown option --cim for export; zmxcheck --help shows the options"},
      {{"check", "-w"}, "usage: -w needs a value"},
      {{"value", "--timeout"}, "usage: --timeout needs a value"},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_FALSE(parseOptions(c.first, o, error));
    EXPECT_EQ(error, c.second);
  }
  for (const std::vector<std::string>& help :
       {std::vector<std::string>{"--help"}, {"value", "--help"}, {"check", "-h"}}) {
    ASSERT_TRUE(parseOptions(help, o, error));
    EXPECT_EQ(o.command, "help");
  }
  ASSERT_TRUE(parseOptions({"--version"}, o, error));
  EXPECT_EQ(o.command, "version");
  // After "--" a member may look like an option.
  ASSERT_TRUE(parseOptions({"value", "--", "--help"}, o, error));
  EXPECT_EQ(o.members, std::vector<std::string>{"--help"});
}

TEST(Reasons, ZabbixPrefixOnlyWhereAZabbixItemReadsIt) {
  EXPECT_EQ(reasonLine("a\nb", "value"), "ZBX_NOTSUPPORTED: a b\n");
  EXPECT_EQ(reasonLine("x", "discover"), "ZBX_NOTSUPPORTED: x\n");
  EXPECT_EQ(reasonLine("x", "export"), "zmxcheck: x\n");
  EXPECT_EQ(reasonLine("x", ""), "zmxcheck: x\n");
  EXPECT_EQ(runZmxcheck({"--version"}).out, "zmxcheck " ZMX_TEST_VERSION "\n");
}

TEST(Exposition, ConfigLines) {
  std::vector<MetricLine> lines;
  std::string error;
  ASSERT_TRUE(
      parseConfig("# comment\r\n\r\n  zmx-disk  \"BRESKOTA\" \"LogicalDisk\" {disk} \"% Free Space\"\r\n"
                  "9lives \"a\\\"b\\\\\" \"\" {x}\n",
                  lines, error))
      << error;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].name, "zmx_disk");
  EXPECT_EQ(lineHelp(lines[0]), "BRESKOTA,LogicalDisk,{disk},% Free Space");
  EXPECT_EQ(lines[0].lineNumber, 3);
  EXPECT_EQ(lines[0].words.size(), 4u);
  EXPECT_EQ(lines[1].lineNumber, 4);
  // "# HELP" gives a line its help text, wherever it stands.
  ASSERT_TRUE(parseConfig("a \"x\"\n# HELP a free space, percent (0-100)\n#HELP b no\nb \"y\"\n", lines, error));
  EXPECT_EQ(lineHelp(lines[0]), "free space, percent (0-100)");
  EXPECT_EQ(lineHelp(lines[1]), "y");
  // A name with a blank: the second word is not quoted, and a member must be.
  EXPECT_FALSE(parseMetricLine("zmx disk-free \"A\"", 1, lines[0], error));

  MetricLine m;
  ASSERT_TRUE(parseMetricLine("zmx_disk \"BRESKOTA\" \"LogicalDisk\" {disk} \"% Free Space\"", 1, m, error));
  ASSERT_EQ(m.words.size(), 4u);
  EXPECT_TRUE(m.words[2].isLabel);
  EXPECT_EQ(m.words[2].text, "disk");
  EXPECT_EQ(m.words[3].text, "% Free Space");
  ASSERT_TRUE(parseMetricLine("9lives \"a\\\"b\\\\\" \"\" {x}", 1, m, error));
  EXPECT_EQ(m.name, "_9lives");
  ASSERT_EQ(m.words.size(), 2u);  // the empty member is left out
  EXPECT_EQ(m.words[0].text, "a\"b\\");

  // A factor ends the line; its help text shows it.
  for (const auto& c : {std::make_pair("m \"A\" {d} \"MB\" *1048576", 1048576.0),
                        std::make_pair("m \"A\" *0.01 ", 0.01), std::make_pair("m \"A\" *2.", 2.0)}) {
    ASSERT_TRUE(parseMetricLine(c.first, 1, m, error)) << c.first << error;
    EXPECT_EQ(m.scale, c.second) << c.first;
  }
  ASSERT_TRUE(parseMetricLine("m \"A\" {d} \"MB\" *1048576", 1, m, error));
  EXPECT_EQ(lineHelp(m), "A,{d},MB *1048576");
  for (const char* bad : {"m", "m {x} \"a\"", "m \"a", "m \"a\"\"b\"", "m a", "m \"a\" {}", "m \"a\" {x} {x}",
                          "m \"a\" {x}y", "m \"a\" {metric}", "m \"a\" {value}", "m \"a\" *", "m \"a\" *0",
                          "m \"a\" *1,5", "m \"a\" *-2", "m \"a\" *1e3", "m \"a\" *2 \"b\"", "m *2"}) {
    EXPECT_FALSE(parseMetricLine(bad, 7, m, error)) << bad;
    EXPECT_EQ(error.compare(0, 8, "line 7: "), 0) << error;
  }
}

TEST(Exposition, NamesAndValuesAsPrometheusTakesThem) {
  EXPECT_EQ(metricName("zmx:cpu_1"), "zmx:cpu_1");
  EXPECT_EQ(metricName("% Free Space/sec"), "__Free_Space_sec");
  EXPECT_EQ(metricName("1x"), "_1x");
  EXPECT_EQ(metricName("caf\xC3\xA9"), "caf__");
  EXPECT_EQ(labelName("a:b"), "a_b");
  EXPECT_EQ(labelName("__name"), "x__name");
  EXPECT_EQ(labelName(""), "_");
  EXPECT_EQ(labelValue("C:\\ \"x\"\nz\xC3\xA9"), "\"C:\\\\ \\\"x\\\"\\nz\xC3\xA9\"");

  const std::vector<Sample> samples = {
      {"b", {{"disk", "/"}}, "1.5", "B,{disk},x\\y\nz"},
      {"a", {}, "2", "A"},
      {"b", {{"disk", "/boot"}}, "3", "other"},  // a family's first sample gives its help
      {"b", {{"disk", "/"}}, "4", ""},           // repeats the first series
  };
  EXPECT_EQ(exposition(samples, {"zmxcheck: a\nb"}),
            "# HELP b B,{disk},x\\\\y\\nz\n"
            "# TYPE b gauge\n"
            "b{disk=\"/\"} 1.5\n"
            "b{disk=\"/boot\"} 3\n"
            "# HELP a A\n"
            "# TYPE a gauge\n"
            "a 2\n"
            "# zmxcheck: a b\n");
}

TEST(Batch, NodeIdsKeepOnlyLettersAndDigits) {
  const struct {
    const char* name;
    const char* id;
  } cases[] = {
      {"eth0", "eth0"},
      {"C:", "C_3A"},
      {"/", "_2F"},
      {"_Total", "_5FTotal"},  // '_' too, so that no two names meet
      {"_5FTotal", "_5F5FTotal"},
      {"q\"uote $x [a] (b)*", "q_22uote_20_24x_20_5Ba_5D_20_28b_29_2A"},
      {"caf\xC3\xA9", "caf_C3_A9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(nodeId(c.name), c.id) << c.name;
}

TEST(Batch, LinesThatGiveNoDocument) {
  const struct {
    const char* config;
    const char* error;
  } cases[] = {
      {"a \"x\"\nb \"y\"\na \"z\"\n", "line 3: the name a is given twice"},
      {"a \"x\" {i} \"y\" {j}\n", "line 1: a batch line takes one {label} at most"},
      {"# nothing\n", "no monitor is named"},
  };
  for (const auto& c : cases) {
    std::vector<MetricLine> lines;
    std::string error;
    ASSERT_TRUE(parseConfig(c.config, lines, error)) << c.config;
    EXPECT_FALSE(checkBatchLines(lines, error)) << c.config;
    EXPECT_EQ(error, c.error);
  }
}

TEST(Check, UsageFailuresAreUnknownOnStandardOutput) {
  // Before the library is looked at: these need no zmxmonap.
  const Outcome bad = runZmxcheck({"check", "-w", "20:10", "A"});
  EXPECT_EQ(bad.code, kUnknown);
  EXPECT_EQ(bad.out, "ZMXCHECK UNKNOWN - usage: range start above its end: 20:10\n");
  EXPECT_EQ(bad.err, "");
  const Outcome value = runZmxcheck({"value", "--timeout", "x", "A"});
  EXPECT_EQ(value.code, kUsage);
  EXPECT_EQ(value.out, "");
  EXPECT_EQ(value.err, "ZBX_NOTSUPPORTED: usage: --timeout takes seconds from 0 to 3600: x\n");
}

}  // namespace
