// The tree and the monitors over made-up readings (readings_fake.cc): what
// a test machine never shows (two names that read alike, a reused pid,
// uneven traffic, receive errors, a domain, a backslash in a key).
#include <gtest/gtest.h>

#include "substitutes/monap-live/monitor.h"
#include "substitutes/monap-live/readings_fake.h"
#include "substitutes/monap-live/tree.h"

namespace {

using Members = std::vector<std::string>;

const char* const kReplacement = "\xEF\xBF\xBD";

class Model : public ::testing::Test {
 protected:
  // Each call reads the made-up system anew: the tests change it between
  // calls at one moment. Sharing has its own test.
  void SetUp() override {
    livetest::reset();
    live::shareReadings(false);
  }
  void TearDown() override { live::shareReadings(true); }
  livetest::FakeSystem& system() { return livetest::fakeSystem(); }
};

std::vector<std::string> symbols(const Members& path) {
  live::Node n;
  EXPECT_TRUE(live::resolvePath(path, n));
  std::vector<std::string> out;
  for (const live::Node& c : live::childrenOf(n)) out.push_back(c.symbolic);
  return out;
}

live::Value value(const Members& path) {
  live::Node leaf;
  if (!live::resolvePath(path, leaf) || !leaf.isLeaf()) return live::Value();
  return live::Monitor(leaf, 0).read(0);
}

double number(const Members& path) {
  live::Value v = value(path);
  EXPECT_TRUE(v.valid && !v.isString) << path.back();
  return v.number;
}

std::string text(const Members& path) {
  live::Value v = value(path);
  EXPECT_TRUE(v.valid && v.isString) << path.back();
  return v.text;
}

live::NetInterface interface(const std::string& id, const std::string& name, double receiveErrors) {
  live::NetInterface i;
  i.id = id;
  i.name = name;
  i.receiveErrors = receiveErrors;
  return i;
}

TEST_F(Model, EachListedNameReachesItsOwnInstance) {
  const std::string twice = std::string(kReplacement) + kReplacement;
  // Linux names the last two "\xff\xfe" and "\xff\xfd": both read as two
  // replacement characters.
  system().interfaces = {interface("ETH0", "ETH0", 1), interface("eth0", "eth0", 2), interface("\xff\xfe", twice, 3),
                         interface("\xff\xfd", twice, 4)};
  system().processes = {{10, "CaseP"}, {11, "casep"}, {12, "sleep"}, {13, "sleep"}, {14, "sleep#1"}};
  for (uint32_t pid = 10; pid <= 14; ++pid) system().usage[pid].started = pid * 100;

  const Members net = {"BRESKOTA", "Network Interface"};
  ASSERT_EQ((std::vector<std::string>{"ETH0", "eth0", twice, twice + "#1"}), symbols(net));
  const struct {
    const char* member;
    double errors;
  } interfaces[] = {
      {"ETH0", 1}, {"eth0", 2}, {"Eth0", 1}, {"\xEF\xBF\xBD\xEF\xBF\xBD", 3}, {"\xEF\xBF\xBD\xEF\xBF\xBD#1", 4}};
  for (const auto& c : interfaces)
    EXPECT_EQ(c.errors, number({"BRESKOTA", "Network Interface", c.member, "Packets Received Errors"})) << c.member;

  const Members process = {"BRESKOTA", "Process"};
  // The second "sleep" does not take the name another process has.
  ASSERT_EQ((std::vector<std::string>{"CaseP", "casep", "sleep", "sleep#2", "sleep#1"}), symbols(process));
  const struct {
    const char* member;
    double pid;
  } processes[] = {{"CaseP", 10}, {"casep", 11}, {"CASEP", 10}, {"sleep", 12}, {"sleep#2", 13}, {"sleep#1", 14}};
  for (const auto& c : processes) EXPECT_EQ(c.pid, number({"BRESKOTA", "Process", c.member, "ID Process"})) << c.member;
}

TEST_F(Model, ProcessWhosePidWasReusedAnswersInvalid) {
  system().processes = {{7, "sleep"}};
  system().usage[7].started = 100;
  system().usage[7].cpuSeconds = 1.0;
  system().usage[7].threads = 1;
  live::Node ids, threads, cpu;
  ASSERT_TRUE(live::resolvePath({"BRESKOTA", "Process", "sleep", "ID Process"}, ids));
  ASSERT_TRUE(live::resolvePath({"BRESKOTA", "Process", "sleep", "Thread Count"}, threads));
  ASSERT_TRUE(live::resolvePath({"BRESKOTA", "Process", "sleep", "% Processor Time"}, cpu));
  live::Monitor id(ids, 0), count(threads, 0), rate(cpu, 0);
  EXPECT_EQ(7, id.read(0).number);
  system().usage[7].cpuSeconds = 1.5;
  EXPECT_EQ(50, rate.read(1000).number);

  // The pid now belongs to a process that started later.
  system().usage[7].started = 200;
  system().usage[7].cpuSeconds = 3.0;
  EXPECT_FALSE(id.read(0).valid);
  EXPECT_FALSE(count.read(0).valid);
  EXPECT_FALSE(rate.read(2000).valid);
  // Resolved anew, the name stands for the new process.
  EXPECT_EQ(7, number({"BRESKOTA", "Process", "sleep", "ID Process"}));
}

TEST_F(Model, InterfaceCountersAreKeptApart) {
  live::NetInterface i = interface("eth0", "eth0", 5);
  i.sendErrors = 2;
  i.bytesReceived = 1000;
  i.bytesSent = 10;
  system().interfaces = {i};
  const Members at = {"BRESKOTA", "Network Interface", "eth0"};
  auto leaf = [&](const char* counter) {
    live::Node n;
    Members path = at;
    path.push_back(counter);
    EXPECT_TRUE(live::resolvePath(path, n));
    return live::Monitor(n, 0);
  };
  live::Monitor received = leaf("Bytes Received/sec"), sent = leaf("Bytes Sent/sec"), total = leaf("Bytes Total/sec");
  system().interfaces[0].bytesReceived = 3000;
  system().interfaces[0].bytesSent = 30;
  EXPECT_EQ(1000, received.read(2000).number);
  EXPECT_EQ(10, sent.read(2000).number);
  EXPECT_EQ(1010, total.read(2000).number);
  EXPECT_EQ(5, number({"BRESKOTA", "Network Interface", "eth0", "Packets Received Errors"}));
  EXPECT_EQ(2, number({"BRESKOTA", "Network Interface", "eth0", "Packets Outbound Errors"}));
}

TEST_F(Model, ComputerSystemNameAndDomainAreTheirOwn) {
  system().computerName = "HOST";
  system().domain = "example.org";
  const Members cs = {"DUNMORL", "ROOT\\CIMV2", "Win32_ComputerSystem.Name=\"HOST\""};
  EXPECT_EQ("HOST", text({cs[0], cs[1], cs[2], "Name"}));
  EXPECT_EQ("example.org", text({cs[0], cs[1], cs[2], "Domain"}));
  EXPECT_EQ("HOST", text({"DUNMORL", "ROOT\\CIMV2", "Win32_OperatingSystem=@", "CSName"}));
}

TEST_F(Model, ServiceKeysAreEscapedAndAServiceIsOpenedByName) {
  live::Service odd, spooler;
  odd.id = odd.name = "a\\b\"c";
  odd.displayName = "Odd one";
  spooler.id = spooler.name = "Spooler";
  spooler.state = "Running";
  system().services = {odd, spooler};
  const Members chain = {
      "DUNMORL",           "ROOT\\CIMV2",  "CIM_ManagedSystemElement", "CIM_LogicalElement", "CIM_Service",
      "Win32_BaseService", "Win32_Service"};
  EXPECT_EQ((std::vector<std::string>{"Win32_Service.Name=\"a\\\\b\\\"c\"", "Win32_Service.Name=\"Spooler\""}),
            symbols(chain));

  system().serviceListings = 0;
  EXPECT_EQ("a\\b\"c", text({"DUNMORL", "ROOT\\CIMV2", "Win32_Service.Name=\"a\\\\b\\\"c\"", "Name"}));
  EXPECT_EQ("Spooler", text({"DUNMORL", "ROOT\\CIMV2", "win32_service.name=\"spooler\"", "Name"}));
  Members full = chain;
  full.push_back("Win32_Service.Name=\"Spooler\"");
  full.push_back("State");
  EXPECT_EQ("Running", text(full));
  EXPECT_EQ(0, system().serviceListings);

  // The key unescaped is not how the instance is named.
  live::Node n;
  EXPECT_FALSE(live::resolvePath({"DUNMORL", "ROOT\\CIMV2", "Win32_Service.Name=\"a\\b\"c\"", "Name"}, n));
  EXPECT_FALSE(live::resolvePath({"DUNMORL", "ROOT\\CIMV2", "Win32_Service.Name=\"Nothing\"", "Name"}, n));
}

// Monitors asked within one window share one reading of their source;
// asked after it, they read anew. A rate divides by the time between the
// readings it was given, whichever monitor took them.
TEST_F(Model, OneReadingServesEveryMonitorOfAWindow) {
  live::Disk root;
  root.name = root.id = "/";
  root.freeBytes = 512.0 * 1048576;
  root.totalBytes = 1024.0 * 1048576;
  system().disks = {root};
  live::NetInterface eth = interface("eth0", "eth0", 0);
  system().interfaces = {eth};
  live::Node percent, megabytes, received, sent;
  ASSERT_TRUE(live::resolvePath({"BRESKOTA", "LogicalDisk", "/", "% Free Space"}, percent));
  ASSERT_TRUE(live::resolvePath({"BRESKOTA", "LogicalDisk", "/", "Free Megabytes"}, megabytes));
  ASSERT_TRUE(live::resolvePath({"BRESKOTA", "Network Interface", "eth0", "Bytes Received/sec"}, received));
  ASSERT_TRUE(live::resolvePath({"BRESKOTA", "Network Interface", "eth0", "Bytes Sent/sec"}, sent));
  live::shareReadings(true);
  system().diskReadings = system().interfaceReadings = 0;

  const int64_t t = 100000;
  live::Monitor a(percent, t), b(megabytes, t + 5);
  EXPECT_EQ(50, a.read(t + 10).number);
  system().disks[0].freeBytes = 256.0 * 1048576;
  EXPECT_EQ(512, b.read(t + 20).number);  // the same reading
  EXPECT_EQ(1, system().diskReadings);
  EXPECT_EQ(256, b.read(t + 20 + live::kShareWindowMs + 1).number);
  EXPECT_EQ(25, a.read(t + 30 + live::kShareWindowMs).number);
  EXPECT_EQ(2, system().diskReadings);

  // The second rate starts from the first one's reading at t.
  live::Monitor in(received, t), out(sent, t + 100);
  EXPECT_EQ(1, system().interfaceReadings);
  system().interfaces[0].bytesReceived = 1200;
  system().interfaces[0].bytesSent = 600;
  EXPECT_EQ(1000, in.read(t + 1200).number);  // 1200 bytes over 1.2 s
  EXPECT_EQ(500, out.read(t + 1250).number);  // that reading again: 600 over 1.2 s
  EXPECT_EQ(2, system().interfaceReadings);
  // A reading that would not end a whole interval of a monitor is not
  // given to it: it reads anew.
  live::Monitor late(sent, t + 1500);
  EXPECT_EQ(3, system().interfaceReadings);
  system().interfaces[0].bytesSent = 1000;
  EXPECT_EQ(0, in.read(t + 2200).number);
  EXPECT_EQ(4, system().interfaceReadings);
  system().interfaces[0].bytesSent = 1590;
  EXPECT_NEAR(1000, late.read(t + 2490).number, 1e-9);  // 990 bytes over 0.99 s, not 400 over 0.7 s
  EXPECT_EQ(5, system().interfaceReadings);
}

}  // namespace
