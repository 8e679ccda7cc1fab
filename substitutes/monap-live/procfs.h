// The text of the Linux files the readings come from, taken apart without
// touching the system, so that made-up contents can be fed to it.
#pragma once

#include <optional>
#include <string>

namespace live {

// A node name ("host.example.org") split at its first dot into the host and
// its DNS domain; a short name has no domain.
struct NodeName {
  std::optional<std::string> host;
  std::optional<std::string> domain;
};
NodeName splitNodeName(const std::string& node);

// The domain /etc/resolv.conf gives a short name: "domain", else the first
// "search" entry.
std::optional<std::string> resolverDomain(const std::string& conf);

}  // namespace live
