#include "substitutes/monap-live/procfs.h"

#include "substitutes/monap-live/livetext.h"

namespace live {

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while ((at = line.find_first_not_of(" \t", at)) != std::string_view::npos) {
    const size_t end = line.find_first_of(" \t", at);
    out.push_back(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    at = end;
  }
  return out;
}

uint64_t decimal(std::string_view text) {
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

NodeName splitNodeName(const std::string& node) {
  NodeName n;
  const size_t dot = node.find('.');
  if (dot != std::string::npos) n.domain = node.substr(dot + 1);
  if (dot != 0 && !node.empty()) n.host = node.substr(0, dot);
  return n;
}

std::optional<std::string> resolverDomain(std::string_view conf) {
  std::optional<std::string> domain;
  std::string search;
  eachLine(conf, [&](std::string_view line) {
    const std::vector<std::string_view> w = words(line);
    if (w.size() < 2) return;
    if (w[0] == "domain") domain = cleanUtf8(std::string(w[1]));
    if (w[0] == "search" && search.empty()) search = w[1];
  });
  if (!domain && !search.empty() && search != ".") domain = cleanUtf8(search);
  return domain;
}

std::vector<NetInterface> parseNetDev(std::string_view text) {
  // Two header lines, then "name: rx_bytes rx_packets rx_errs ... (8 receive
  // fields) tx_bytes tx_packets tx_errs ...".
  std::vector<NetInterface> list;
  int row = 0;
  eachLine(text, [&](std::string_view line) {
    if (row++ < 2) return;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::vector<std::string_view> f = words(line.substr(colon + 1));
    if (f.size() < 11) return;
    const std::vector<std::string_view> name = words(line.substr(0, colon));
    if (name.size() != 1) return;
    NetInterface i;
    i.id = std::string(name[0]);
    i.name = cleanName(i.id);
    i.bytesReceived = decimal(f[0]);
    i.receiveErrors = static_cast<double>(decimal(f[2]));
    i.bytesSent = decimal(f[8]);
    i.sendErrors = static_cast<double>(decimal(f[10]));
    list.push_back(i);
  });
  return list;
}

std::optional<std::string> parseStatName(std::string_view text) {
  const size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  return std::string(text.substr(open + 1, close - open - 1));
}

bool parseStat(std::string_view text, ProcStat& out) {
  std::optional<std::string> name = parseStatName(text);
  if (!name) return false;
  // After the name: state(0) ... utime(11) stime(12) ... num_threads(17)
  // ... starttime(19) vsize(20) rss(21).
  const std::vector<std::string_view> f = words(text.substr(text.rfind(')') + 1));
  if (f.size() < 22) return false;
  out.name = *name;
  out.userTicks = decimal(f[11]);
  out.systemTicks = decimal(f[12]);
  out.threads = decimal(f[17]);
  out.startTicks = decimal(f[19]);
  out.residentPages = decimal(f[21]);
  return true;
}

}  // namespace live
