// One monitor behind a handle: the leaf it reads and, for a value measured
// over an interval, the sample the interval starts from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "substitutes/monap-live/readings.h"
#include "substitutes/monap-live/shared.h"
#include "substitutes/monap-live/tree.h"

namespace live {

// The data rate every monitor reports: a rate needs this long between its
// two samples before it has a value.
constexpr int32_t kDataRateMs = 1000;
// Sleep(1000) may end up to one timer tick short of 1000 ms as the steady
// clock counts it; such a wait still counts as the full interval.
constexpr int64_t kTimerSlackMs = 16;

// A moment as CIM writes a datetime, in local time with the offset from
// UTC in minutes: "yyyymmddHHMMSS.mmmmmm+UUU" ("20261221092939.000000+060").
std::string cimDateTime(int64_t utcSeconds, int offsetMinutes);

struct Value {
  bool valid = false;
  bool isString = false;
  double number = 0;
  std::string text;  // UTF-8
};

class Monitor {
 public:
  // Takes the first sample of a rate at nowMs (clockMs(), shared.h), or a
  // reading other monitors took within the window before it.
  Monitor(const Node& leaf, int64_t nowMs);

  // An instantaneous value is read at once. A rate is invalid until
  // kDataRateMs have passed since the first sample; then it is the change
  // over the interval, and the new sample starts the next interval. Asked
  // again before the next interval is complete, it repeats the last value.
  Value read(int64_t nowMs);
  // False when the system gives this monitor nothing now: an instantaneous
  // value it does not have, or a rate whose first sample it cannot give. A
  // handle is then refused at once; only a rate's first interval is worth
  // waiting for.
  bool canHaveValue() const;

 private:
  struct Sample {
    bool ok = false;
    int64_t atMs = 0;  // when the reading it comes from was taken
    CpuTimes cpu;
    double cpuSeconds = 0;
    uint64_t bytesReceived = 0, bytesSent = 0;
  };
  Sample sample(const Fresh& f) const;
  Value rate(const Sample& from, const Sample& to, double seconds) const;
  Value instant(int64_t nowMs) const;
  Value diskValue(const Fresh& f) const;
  Value processValue(const Fresh& f) const;
  Value interfaceValue(const Fresh& f) const;
  Value serviceValue(const Fresh& f) const;

  Node leaf_;
  int64_t createdMs_;
  Sample base_;
  std::optional<Value> last_;
};

}  // namespace live
