// Made-up readings for the tests of the tree and the monitors: linked in
// place of readings-<os>.cc, every function of readings.h answers from
// fakeSystem(), which a test fills.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "substitutes/monap-live/readings.h"

namespace livetest {

struct FakeSystem {
  std::vector<live::NetInterface> interfaces;
  std::vector<live::ProcessEntry> processes;
  std::map<uint32_t, live::ProcessUsage> usage;  // by pid; a pid not here has ended
  std::vector<live::Disk> disks;
  std::vector<live::Service> services;  // readService matches an id in any ASCII case, as the SCM does
  std::optional<std::string> computerName, domain;
  int serviceListings = 0;    // calls of listServices
  int diskReadings = 0;       // of readDisks
  int interfaceReadings = 0;  // of readInterfaces
};

// Emptied by reset(); each test starts from an empty machine.
FakeSystem& fakeSystem();
void reset();

}  // namespace livetest
