// The text of the Linux files the readings come from, taken apart without
// touching the system, so that made-up contents can be fed to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "substitutes/monap-live/readings.h"

namespace live {

// Calls line(text) for each line, without its line feed.
template <typename Line>
void eachLine(std::string_view text, Line line) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    line(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// The words of a line, split at blanks and tabs.
std::vector<std::string_view> words(std::string_view line);

// A decimal number at the start of text (0 where there is none).
uint64_t decimal(std::string_view text);

// A node name ("host.example.org") split at its first dot into the host and
// its DNS domain; a short name has no domain.
struct NodeName {
  std::optional<std::string> host;
  std::optional<std::string> domain;
};
NodeName splitNodeName(const std::string& node);

// The domain /etc/resolv.conf gives a short name: "domain", else the first
// "search" entry.
std::optional<std::string> resolverDomain(std::string_view conf);

// /proc/net/dev: the interfaces' byte and error counters (no link speed).
std::vector<NetInterface> parseNetDev(std::string_view text);

// /proc/<pid>/stat: "pid (name) state ppid ...". The name is set in
// parentheses and may itself hold blanks, parentheses and line feeds.
struct ProcStat {
  std::string name;  // as the kernel has it
  uint64_t userTicks = 0, systemTicks = 0;
  uint64_t threads = 0;
  uint64_t startTicks = 0;  // after boot
  uint64_t residentPages = 0;
};
// The name alone, for listing every process.
std::optional<std::string> parseStatName(std::string_view text);
bool parseStat(std::string_view text, ProcStat& out);

}  // namespace live
