#include "serve/resident.h"

#include <map>
#include <utility>

namespace {

// A series is the same from one listing to the next when its metric and
// its path are.
std::string seriesKey(const Planned& p) {
  std::string key = p.metric;
  for (const std::string& m : p.request.members) key += '\0' + m;
  return key;
}

}  // namespace

Resident::Resident(std::vector<MetricLine> lines) : lines_(std::move(lines)) {}

Resident::~Resident() {
  for (Series& s : series_) monitors_.close(s.kept);
}

size_t Resident::discover() {
  if (!notReady().empty()) return 0;
  std::vector<Planned> planned;
  std::vector<std::string> failures;
  std::vector<Sample> up;
  planExport(monitors_, lines_, planned, failures, up);

  std::map<std::string, size_t> held;
  for (size_t i = 0; i < series_.size(); ++i) held.emplace(seriesKey(series_[i].planned), i);
  std::vector<Series> next;
  next.reserve(planned.size());
  for (Planned& p : planned) {
    Series s;
    const auto found = held.find(seriesKey(p));
    if (found != held.end() && series_[found->second].isOpen) {
      s = std::move(series_[found->second]);
      series_[found->second].kept = Monitors::Kept();
      s.planned.labels = p.labels;
    } else {
      s.planned = std::move(p);
      s.isOpen = monitors_.open(s.planned.request.members, s.kept, s.reason);
      if (!s.isOpen) monitors_.close(s.kept);
    }
    next.push_back(std::move(s));
  }
  for (Series& s : series_) monitors_.close(s.kept);
  series_ = std::move(next);
  listFailures_ = std::move(failures);
  listUp_ = std::move(up);

  size_t open = 0;
  for (const Series& s : series_) open += s.isOpen ? 1 : 0;
  return open;
}

std::string Resident::scrape() {
  std::vector<Planned> planned;
  planned.reserve(series_.size());
  for (Series& s : series_) {
    Planned p = s.planned;
    p.request.ok = s.isOpen && monitors_.sample(s.kept, p.request.value);
    if (!p.request.ok) p.request.reason = s.isOpen ? "no value yet: " + printablePath(p.request.members) : s.reason;
    planned.push_back(std::move(p));
  }
  std::vector<std::string> failures = listFailures_;
  return exportText(planned, failures, listUp_);
}
