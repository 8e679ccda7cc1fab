#include "substitutes/monap-live/monitor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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

// The item of a fresh reading (disks, interfaces) that the system knows by
// the id.
template <class Item>
std::optional<Item> findById(const std::vector<Item>& items, const std::string& id) {
  for (const Item& item : items)
    if (item.id == id) return item;
  return std::nullopt;
}

std::optional<Disk> findDisk(const std::string& id) { return findById(readDisks(), id); }

std::optional<NetInterface> findInterface(const std::string& id) { return findById(readInterfaces(), id); }

// The leaf's process, while it is the one the leaf was resolved to.
bool readSameProcess(const Node& leaf, ProcessUsage& u) {
  return readProcess(leaf.pid, u) && u.started == leaf.started;
}

bool isInterfaceRate(Metric m) {
  return m == Metric::kNetBytesReceivedRate || m == Metric::kNetBytesSentRate || m == Metric::kNetBytesTotalRate;
}

std::optional<double> kilobytes(const std::optional<double>& bytes) {
  return bytes ? std::optional<double>(*bytes / 1024.0) : std::nullopt;
}

}  // namespace

std::string cimDateTime(int64_t utcSeconds, int offsetMinutes) {
  const int64_t local = utcSeconds + int64_t{offsetMinutes} * 60;
  int64_t days = local / 86400, secs = local % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  // Days since 1970-01-01 to a civil date (proleptic Gregorian).
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char out[64];
  std::snprintf(out, sizeof out, "%04d%02d%02d%02d%02d%02d.000000%c%03d", static_cast<int>(year),
                static_cast<int>(month), static_cast<int>(day), static_cast<int>(secs / 3600),
                static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60), offsetMinutes < 0 ? '-' : '+',
                std::abs(offsetMinutes) % 1000);
  return out;
}

Monitor::Monitor(const Node& leaf, int64_t nowMs) : leaf_(leaf), baseMs_(nowMs) {
  if (isRateMetric(leaf_.metric)) base_ = sample();
}

Monitor::Sample Monitor::sample() const {
  Sample s;
  if (leaf_.metric == Metric::kProcessCpuPercent) {
    ProcessUsage u;
    if (readSameProcess(leaf_, u) && u.cpuSeconds) {
      s.ok = true;
      s.cpuSeconds = *u.cpuSeconds;
    }
    return s;
  }
  if (isInterfaceRate(leaf_.metric)) {
    if (std::optional<NetInterface> i = findInterface(leaf_.key)) {
      s.ok = true;
      s.bytesReceived = i->bytesReceived;
      s.bytesSent = i->bytesSent;
    }
    return s;
  }
  if (leaf_.cpu < 0) {
    s.ok = readSystemTimes(s.cpu);
  } else {
    std::vector<Processor> cpus;
    readProcessors(cpus);
    for (const Processor& p : cpus) {
      if (p.id == leaf_.cpu) {
        s.ok = true;
        s.cpu = p.times;
      }
    }
  }
  // A system that counts no interrupts gives no sample of them.
  if (leaf_.metric == Metric::kCpuInterruptRate && !s.cpu.interrupts) s.ok = false;
  return s;
}

bool Monitor::canHaveValue() const { return isRateMetric(leaf_.metric) ? base_.ok : instant().valid; }

Value Monitor::rate(const Sample& from, const Sample& to, double seconds) const {
  if (!from.ok || !to.ok || seconds <= 0) return Value();
  if (leaf_.metric == Metric::kProcessCpuPercent) {
    return to.cpuSeconds >= from.cpuSeconds ? number(100.0 * (to.cpuSeconds - from.cpuSeconds) / seconds) : Value();
  }
  if (isInterfaceRate(leaf_.metric)) {
    // A counter that went back (the interface was reset) gives no rate.
    if (to.bytesReceived < from.bytesReceived || to.bytesSent < from.bytesSent) return Value();
    const double received = static_cast<double>(to.bytesReceived - from.bytesReceived);
    const double sent = static_cast<double>(to.bytesSent - from.bytesSent);
    const double bytes = leaf_.metric == Metric::kNetBytesReceivedRate ? received
                         : leaf_.metric == Metric::kNetBytesSentRate   ? sent
                                                                       : received + sent;
    return number(bytes / seconds);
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
      return number(readProcessorCount());
    case Metric::kProcessorCores:
      return number(readProcessorInfo().cores);
    case Metric::kProcessorName:
      return text(readProcessorInfo().name);
    case Metric::kProcessorDeviceId:
      return text(leaf_.instance);
    case Metric::kMemoryAvailableBytes:
      return number(readMemory().availableBytes);
    case Metric::kMemoryCommittedBytes:
      return number(readCommit().committedBytes);
    case Metric::kMemoryCommitLimit:
      return number(readCommit().limitBytes);
    case Metric::kMemoryCommittedPercent: {
      Commit c = readCommit();
      if (!c.committedBytes || !c.limitBytes || *c.limitBytes <= 0) return Value();
      return number(100.0 * *c.committedBytes / *c.limitBytes);
    }
    case Metric::kMemoryTotalBytes:
      return number(readMemory().totalBytes);
    case Metric::kVirtualTotalKilobytes:
      return number(kilobytes(readMemory().totalVirtualBytes));
    case Metric::kVirtualFreeKilobytes:
      return number(kilobytes(readMemory().freeVirtualBytes));
    case Metric::kPagingFileUsagePercent: {
      double total = 0, used = 0;
      for (const PagingFile& f : readPagingFiles()) {
        total += f.totalBytes;
        used += f.usedBytes;
      }
      return total > 0 ? number(100.0 * used / total) : Value();
    }
    case Metric::kComputerName:
      return text(readComputerName());
    case Metric::kComputerDomain:
      return text(readDomain());
    case Metric::kOsVersion:
      return text(readOsVersion().version);
    case Metric::kOsBuildNumber:
      return text(readOsVersion().buildNumber);
    case Metric::kOsLastBootUpTime: {
      std::optional<BootTime> boot = readBootTime();
      return boot ? text(cimDateTime(boot->utcSeconds, boot->offsetMinutes)) : Value();
    }
    case Metric::kMemoryFreeKilobytes:
      return number(kilobytes(readMemory().availableBytes));
    case Metric::kMemoryTotalKilobytes:
      return number(kilobytes(readMemory().totalBytes));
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
    case Metric::kNetReceiveErrors:
    case Metric::kNetSendErrors:
    case Metric::kNetBandwidth:
      return interfaceValue();
    case Metric::kServiceName:
    case Metric::kServiceDisplayName:
    case Metric::kServiceState:
    case Metric::kServiceStartMode:
    case Metric::kServiceProcessId:
      return serviceValue();
    default:
      return Value();
  }
}

// The disk the leaf's instance names, read anew: it may have gone.
Value Monitor::diskValue() const {
  std::optional<Disk> d = findDisk(leaf_.key);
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
      return text(leaf_.instance);
  }
}

// The leaf's process: no value once it has ended, its id included.
Value Monitor::processValue() const {
  ProcessUsage u;
  if (!readSameProcess(leaf_, u)) return Value();
  if (leaf_.metric == Metric::kProcessId) return number(static_cast<double>(leaf_.pid));
  return number(leaf_.metric == Metric::kProcessThreads ? u.threads : u.workingSetBytes);
}

// The interface the leaf's instance names, read anew: it may have gone.
Value Monitor::interfaceValue() const {
  std::optional<NetInterface> i = findInterface(leaf_.key);
  if (!i) return Value();
  switch (leaf_.metric) {
    case Metric::kNetBandwidth:
      return number(i->bandwidthBits);
    case Metric::kNetReceiveErrors:
      return number(i->receiveErrors);
    default:
      return number(i->sendErrors);
  }
}

// The leaf's service, read anew: it may have been deleted.
Value Monitor::serviceValue() const {
  Service svc;
  if (!readService(leaf_.key, svc)) return Value();
  switch (leaf_.metric) {
    case Metric::kServiceName:
      return text(svc.name);
    case Metric::kServiceDisplayName:
      return text(svc.displayName);
    case Metric::kServiceState:
      return text(svc.state);
    case Metric::kServiceStartMode:
      return text(svc.startMode);
    default:
      return number(svc.processId);
  }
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
