// The monitor API as the engines' program uses it: values of several
// monitors read together within one bound on the wait, and listings, with
// a one-line reason for everything that gives no result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "monapi/zmxmonapdll.h"

struct Value {
  bool isNumber = false;
  double number = 0;
  std::string text;  // UTF-8, for a string value
};

struct Request {
  std::vector<std::string> members;  // UTF-8, none empty
  bool ok = false;
  Value value;
  std::string reason;  // when !ok
};

struct ListedNode {
  std::u16string name;  // the symbolic name: the member that reaches it
  std::u16string gui;
  bool leaf = false;
  uint8_t dataType = 0;  // nodeentry::kDouble, kString, else none
};

// The members as one text for reasons: joined by ',', as a key's
// parameters read.
std::string printablePath(const std::vector<std::string>& members);

class Monitors {
 public:
  // Loads zmxmonap as the tool does (its own folder first, never the
  // working directory).
  Monitors();
  // Empty when the library is ready, else why not.
  const std::string& notReady() const { return notReady_; }

  // Values for every request. All monitors are opened first (a rate takes
  // its first sample there), then each one still without a value is asked
  // again after a sleep of the shortest data rate among them (at most 15 s,
  // 1 s for a rate of 0 or less) until all have one or budgetMs of sleep
  // is spent; the last request comes after the last sleep.
  void read(const std::vector<Request*>& requests, uint32_t budgetMs);
  // A monitor kept open across readings (the resident exporter): its
  // handle, which holds a rate's last sample, and its metadata.
  struct Kept {
    HandleInfo* handle = nullptr;
    MetaData* meta = nullptr;
  };
  // Opens the monitor (a rate takes its first sample here); false with the
  // reason when it has no handle or metadata. Whatever the library handed
  // out is in kept either way, for close.
  bool open(const std::vector<std::string>& members, Kept& kept, std::string& reason);
  // One request for the value, without waiting: false while it has none,
  // with the library's return code in rc (3: not yet; -1: no record).
  bool sample(const Kept& kept, Value& value, int32_t* rc = nullptr);
  // Gives the metadata and the handle back to the library, once.
  void close(Kept& kept);
  // The data rate in ms the library gives the monitor.
  int32_t dataRate(const Kept& kept) const;

  // The nodes directly under the path; false with reason when the library
  // gives no (valid) list.
  bool list(const std::vector<std::string>& members, std::vector<ListedNode>& nodes, std::string& reason);

 private:
  std::unique_ptr<ZMXMonAPIDLL> api_;
  std::string notReady_;
};
