// The monitors of an export configuration kept open for the life of the
// process: the agent library loaded once, each series' handle held, so a
// rate has its value from the second reading on and a scrape never waits.
// A series without a valid value yet is zmxcheck_up 0 with its reason.
// Used from one thread only (the library is asked from one thread).
#pragma once

#include <string>
#include <vector>

#include "check/exportplan.h"
#include "check/exposition.h"
#include "check/monitors.h"

class Resident {
 public:
  explicit Resident(std::vector<MetricLine> lines);
  // Releases every handle, then the library is terminated and unloaded.
  ~Resident();
  Resident(const Resident&) = delete;
  Resident& operator=(const Resident&) = delete;

  // Empty when the library is ready, else why not.
  const std::string& notReady() const { return monitors_.notReady(); }

  // Lists every {label} anew: a series that appeared is opened (its first
  // sample taken), one that went away is released, the others keep their
  // handles. A series whose monitor could not be opened is tried again
  // here. Returns the count of series held open.
  size_t discover();
  // The exposition of every series as it reads now.
  std::string scrape();

 private:
  struct Series {
    Planned planned;
    Monitors::Kept kept;
    bool isOpen = false;
    std::string reason;  // why it is not open
  };

  Monitors monitors_;  // first member: destroyed last
  std::vector<MetricLine> lines_;
  std::vector<Series> series_;
  // What the last listing could not list.
  std::vector<std::string> listFailures_;
  std::vector<Sample> listUp_;
};
