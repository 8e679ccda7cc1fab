#include "substitutes/monap-live/procfs.h"

#include <sstream>

#include "substitutes/monap-live/livetext.h"

namespace live {

NodeName splitNodeName(const std::string& node) {
  NodeName n;
  const size_t dot = node.find('.');
  if (dot != std::string::npos) n.domain = node.substr(dot + 1);
  if (dot != 0 && !node.empty()) n.host = node.substr(0, dot);
  return n;
}

// A short node name: the resolver's own domain ("domain", else the first
// "search" entry), as the resolver would append it.
std::optional<std::string> resolverDomain(const std::string& conf) {
  std::optional<std::string> domain;
  std::istringstream lines(conf);
  std::string line, search;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string key, value;
    if (!(in >> key >> value)) continue;
    if (key == "domain") domain = cleanUtf8(value);
    if (key == "search" && search.empty()) search = value;
  }
  if (!domain && !search.empty() && search != ".") domain = cleanUtf8(search);
  return domain;
}

}  // namespace live
