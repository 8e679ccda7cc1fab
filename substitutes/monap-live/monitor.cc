#include "substitutes/monap-live/monitor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "text/civiltime.h"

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

// The item of a reading (disks, interfaces) that the system knows by the
// id.
template <class Item>
const Item* findById(const std::vector<Item>& items, const std::string& id) {
  for (const Item& item : items)
    if (item.id == id) return &item;
  return nullptr;
}

// The leaf's process, while it is the one the leaf was resolved to.
const ProcessUsage* sameProcess(const Node& leaf, const Reading<std::optional<ProcessUsage>>& r) {
  return r.value && r.value->started == leaf.started ? &*r.value : nullptr;
}

bool isInterfaceRate(Metric m) {
  return m == Metric::kNetBytesReceivedRate || m == Metric::kNetBytesSentRate || m == Metric::kNetBytesTotalRate;
}

std::optional<double> kilobytes(const std::optional<double>& bytes) {
  return bytes ? std::optional<double>(*bytes / 1024.0) : std::nullopt;
}

}  // namespace

std::string cimDateTime(int64_t utcSeconds, int offsetMinutes) {
  const civil::Time t = civil::fromSeconds(utcSeconds + int64_t{offsetMinutes} * 60);
  char out[64];
  std::snprintf(out, sizeof out, "%04d%02d%02d%02d%02d%02d.000000%c%03d", static_cast<int>(t.year), t.month, t.day,
                t.hour, t.minute, t.second, offsetMinutes < 0 ? '-' : '+', std::abs(offsetMinutes) % 1000);
  return out;
}

Monitor::Monitor(const Node& leaf, int64_t nowMs) : leaf_(leaf), createdMs_(nowMs) {
  base_.atMs = nowMs;
  if (isRateMetric(leaf_.metric)) base_ = sample(within(nowMs));
}

Monitor::Sample Monitor::sample(const Fresh& f) const {
  Sample s;
  if (leaf_.metric == Metric::kProcessCpuPercent) {
    const Reading<std::optional<ProcessUsage>>& r = sharedProcess(leaf_.pid, f);
    s.atMs = r.atMs;
    const ProcessUsage* u = sameProcess(leaf_, r);
    if (u != nullptr && u->cpuSeconds) {
      s.ok = true;
      s.cpuSeconds = *u->cpuSeconds;
    }
    return s;
  }
  if (isInterfaceRate(leaf_.metric)) {
    const Reading<std::vector<NetInterface>>& r = sharedInterfaces(f);
    s.atMs = r.atMs;
    if (const NetInterface* i = findById(r.value, leaf_.key)) {
      s.ok = true;
      s.bytesReceived = i->bytesReceived;
      s.bytesSent = i->bytesSent;
    }
    return s;
  }
  const Reading<CpuReading>& r = sharedCpu(f);
  s.atMs = r.atMs;
  if (leaf_.cpu < 0) {
    s.ok = r.value.total.has_value();
    if (s.ok) s.cpu = *r.value.total;
  } else {
    for (const Processor& p : r.value.each) {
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

bool Monitor::canHaveValue() const { return isRateMetric(leaf_.metric) ? base_.ok : instant(createdMs_).valid; }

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

Value Monitor::instant(int64_t nowMs) const {
  const Fresh f = within(nowMs);
  switch (leaf_.metric) {
    case Metric::kProcessorCount:
      return number(sharedProcessorCount(f).value);
    case Metric::kProcessorCores:
      return number(sharedProcessorInfo(f).value.cores);
    case Metric::kProcessorName:
      return text(sharedProcessorInfo(f).value.name);
    case Metric::kProcessorDeviceId:
      return text(leaf_.instance);
    case Metric::kMemoryAvailableBytes:
      return number(sharedMemory(f).value.availableBytes);
    case Metric::kMemoryCommittedBytes:
      return number(sharedCommit(f).value.committedBytes);
    case Metric::kMemoryCommitLimit:
      return number(sharedCommit(f).value.limitBytes);
    case Metric::kMemoryCommittedPercent: {
      const Commit& c = sharedCommit(f).value;
      if (!c.committedBytes || !c.limitBytes || *c.limitBytes <= 0) return Value();
      return number(100.0 * *c.committedBytes / *c.limitBytes);
    }
    case Metric::kMemoryTotalBytes:
      return number(sharedMemory(f).value.totalBytes);
    case Metric::kVirtualTotalKilobytes:
      return number(kilobytes(sharedMemory(f).value.totalVirtualBytes));
    case Metric::kVirtualFreeKilobytes:
      return number(kilobytes(sharedMemory(f).value.freeVirtualBytes));
    case Metric::kPagingFileUsagePercent: {
      double total = 0, used = 0;
      for (const PagingFile& f : sharedPagingFiles(f).value) {
        total += f.totalBytes;
        used += f.usedBytes;
      }
      return total > 0 ? number(100.0 * used / total) : Value();
    }
    case Metric::kComputerName:
      return text(sharedComputerName(f).value);
    case Metric::kComputerDomain:
      return text(sharedDomain(f).value);
    case Metric::kOsVersion:
      return text(sharedOsVersion(f).value.version);
    case Metric::kOsBuildNumber:
      return text(sharedOsVersion(f).value.buildNumber);
    case Metric::kOsLastBootUpTime: {
      const std::optional<BootTime>& boot = sharedBootTime(f).value;
      return boot ? text(cimDateTime(boot->utcSeconds, boot->offsetMinutes)) : Value();
    }
    case Metric::kMemoryFreeKilobytes:
      return number(kilobytes(sharedMemory(f).value.availableBytes));
    case Metric::kMemoryTotalKilobytes:
      return number(kilobytes(sharedMemory(f).value.totalBytes));
    case Metric::kSystemProcesses:
      return number(sharedSystemCounts(f).value.processes);
    case Metric::kSystemThreads:
      return number(sharedSystemCounts(f).value.threads);
    case Metric::kSystemUpSeconds:
      return number(sharedSystemCounts(f).value.upSeconds);
    case Metric::kOsCaption:
      return text(sharedOsCaption(f).value);
    case Metric::kDiskFreePercent:
    case Metric::kDiskFreeMegabytes:
    case Metric::kDiskFreeBytes:
    case Metric::kDiskSizeBytes:
    case Metric::kDiskName:
      return diskValue(f);
    case Metric::kProcessWorkingSet:
    case Metric::kProcessThreads:
    case Metric::kProcessId:
      return processValue(f);
    case Metric::kNetReceiveErrors:
    case Metric::kNetSendErrors:
    case Metric::kNetBandwidth:
      return interfaceValue(f);
    case Metric::kServiceName:
    case Metric::kServiceDisplayName:
    case Metric::kServiceState:
    case Metric::kServiceStartMode:
    case Metric::kServiceProcessId:
      return serviceValue(f);
    default:
      return Value();
  }
}

// The disk the leaf's instance names, read anew: it may have gone.
Value Monitor::diskValue(const Fresh& f) const {
  const Disk* d = findById(sharedDisks(f).value, leaf_.key);
  if (d == nullptr) return Value();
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
Value Monitor::processValue(const Fresh& f) const {
  const ProcessUsage* u = sameProcess(leaf_, sharedProcess(leaf_.pid, f));
  if (u == nullptr) return Value();
  if (leaf_.metric == Metric::kProcessId) return number(static_cast<double>(leaf_.pid));
  return number(leaf_.metric == Metric::kProcessThreads ? u->threads : u->workingSetBytes);
}

// The interface the leaf's instance names, read anew: it may have gone.
Value Monitor::interfaceValue(const Fresh& f) const {
  const NetInterface* i = findById(sharedInterfaces(f).value, leaf_.key);
  if (i == nullptr) return Value();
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
Value Monitor::serviceValue(const Fresh& f) const {
  const std::optional<Service>& found = sharedService(leaf_.key, f).value;
  if (!found) return Value();
  const Service& svc = *found;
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
  if (!isRateMetric(leaf_.metric)) return instant(nowMs);
  const int64_t interval = kDataRateMs - kTimerSlackMs;
  if (nowMs - base_.atMs < interval) return last_ ? *last_ : Value();
  // A reading another monitor took may serve, if it still ends a whole
  // interval; the rate is over the time between the two readings.
  Sample now = sample({nowMs, std::max(nowMs - kShareWindowMs, base_.atMs + interval)});
  Value v = rate(base_, now, static_cast<double>(now.atMs - base_.atMs) / 1000.0);
  base_ = now;
  if (v.valid) last_ = v;
  return v;
}

}  // namespace live
