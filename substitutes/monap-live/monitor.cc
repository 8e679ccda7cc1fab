#include "substitutes/monap-live/monitor.h"

#include <algorithm>

namespace live {
namespace {

Value number(double v) {
  Value r;
  r.valid = true;
  r.number = v;
  return r;
}

Value number(const std::optional<double>& v) { return v ? number(*v) : Value(); }

Value text(const std::optional<std::string>& s) {
  Value r;
  if (!s) return r;
  r.valid = true;
  r.isString = true;
  r.text = *s;
  return r;
}

std::optional<Disk> findDisk(const std::string& name) {
  for (const Disk& d : readDisks())
    if (d.name == name) return d;
  return std::nullopt;
}

}  // namespace

Monitor::Monitor(const Node& leaf, int64_t nowMs) : leaf_(leaf), baseMs_(nowMs) {
  if (isRateMetric(leaf_.metric)) base_ = sample();
}

Monitor::Sample Monitor::sample() const {
  Sample s;
  if (leaf_.metric == Metric::kProcessCpuPercent) {
    ProcessUsage u;
    if (readProcess(leaf_.pid, u) && u.cpuSeconds) {
      s.ok = true;
      s.cpuSeconds = *u.cpuSeconds;
    }
    return s;
  }
  if (leaf_.cpu < 0) {
    s.ok = readSystemTimes(s.cpu);
    return s;
  }
  std::vector<Processor> cpus;
  readProcessors(cpus);
  for (const Processor& p : cpus) {
    if (p.id == leaf_.cpu) {
      s.ok = true;
      s.cpu = p.times;
    }
  }
  return s;
}

Value Monitor::rate(const Sample& from, const Sample& to, double seconds) const {
  if (!from.ok || !to.ok || seconds <= 0) return Value();
  if (leaf_.metric == Metric::kProcessCpuPercent) {
    return to.cpuSeconds >= from.cpuSeconds ? number(100.0 * (to.cpuSeconds - from.cpuSeconds) / seconds) : Value();
  }
  if (leaf_.metric == Metric::kCpuInterruptRate) {
    if (!from.cpu.interrupts || !to.cpu.interrupts || *to.cpu.interrupts < *from.cpu.interrupts) return Value();
    return number(static_cast<double>(*to.cpu.interrupts - *from.cpu.interrupts) / seconds);
  }
  // Counters that did not move (a processor the system does not account
  // for) give no utilization: 0 % would be a guess.
  if (to.cpu.total <= from.cpu.total) return Value();
  const double total = static_cast<double>(to.cpu.total - from.cpu.total);
  auto share = [&](uint64_t a, uint64_t b) {
    double part = b >= a ? static_cast<double>(b - a) : 0.0;
    return std::min(100.0, 100.0 * part / total);
  };
  switch (leaf_.metric) {
    case Metric::kCpuUtilization:
      return number(100.0 - share(from.cpu.idle, to.cpu.idle));
    case Metric::kCpuUserTime:
      return number(share(from.cpu.user, to.cpu.user));
    case Metric::kCpuPrivilegedTime:
      return number(share(from.cpu.privileged, to.cpu.privileged));
    default:
      return Value();
  }
}

Value Monitor::instant() const {
  switch (leaf_.metric) {
    case Metric::kProcessorCount:
      return number(readProcessorInfo().logicalProcessors);
    case Metric::kProcessorCores:
      return number(readProcessorInfo().cores);
    case Metric::kProcessorName:
      return text(readProcessorInfo().name);
    case Metric::kProcessorDeviceId:
      return text(leaf_.instance);
    case Metric::kMemoryAvailableBytes:
      return number(readMemory().availableBytes);
    case Metric::kMemoryCommittedBytes:
      return number(readCommittedBytes());
    case Metric::kMemoryFreeKilobytes: {
      auto v = readMemory().availableBytes;
      return v ? number(*v / 1024.0) : Value();
    }
    case Metric::kMemoryTotalKilobytes: {
      auto v = readMemory().totalBytes;
      return v ? number(*v / 1024.0) : Value();
    }
    case Metric::kSystemProcesses:
      return number(readSystemCounts().processes);
    case Metric::kSystemThreads:
      return number(readSystemCounts().threads);
    case Metric::kSystemUpSeconds:
      return number(readSystemCounts().upSeconds);
    case Metric::kOsCaption:
      return text(readOsCaption());
    case Metric::kDiskFreePercent:
    case Metric::kDiskFreeMegabytes:
    case Metric::kDiskFreeBytes:
    case Metric::kDiskSizeBytes:
    case Metric::kDiskName:
      return diskValue();
    case Metric::kProcessWorkingSet:
    case Metric::kProcessThreads:
    case Metric::kProcessId:
      return processValue();
    default:
      return Value();
  }
}

// The disk the leaf's instance names, read anew: it may have gone.
Value Monitor::diskValue() const {
  std::optional<Disk> d = findDisk(leaf_.instance);
  if (!d) return Value();
  switch (leaf_.metric) {
    case Metric::kDiskFreePercent:
      if (!d->freeBytes || !d->totalBytes || *d->totalBytes <= 0) return Value();
      return number(100.0 * *d->freeBytes / *d->totalBytes);
    case Metric::kDiskFreeMegabytes:
      return d->freeBytes ? number(*d->freeBytes / 1048576.0) : Value();
    case Metric::kDiskFreeBytes:
      return number(d->freeBytes);
    case Metric::kDiskSizeBytes:
      return number(d->totalBytes);
    default:
      return text(d->name);
  }
}

// The leaf's process: no value once it has ended, its id included.
Value Monitor::processValue() const {
  ProcessUsage u;
  if (!readProcess(leaf_.pid, u)) return Value();
  if (leaf_.metric == Metric::kProcessId) return number(static_cast<double>(leaf_.pid));
  return number(leaf_.metric == Metric::kProcessThreads ? u.threads : u.workingSetBytes);
}

Value Monitor::read(int64_t nowMs) {
  if (!isRateMetric(leaf_.metric)) return instant();
  const int64_t elapsed = nowMs - baseMs_;
  if (elapsed < kDataRateMs - kTimerSlackMs) return last_ ? *last_ : Value();
  Sample now = sample();
  Value v = rate(base_, now, static_cast<double>(elapsed) / 1000.0);
  base_ = now;
  baseMs_ = nowMs;
  if (v.valid) last_ = v;
  return v;
}

}  // namespace live
