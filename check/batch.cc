#include "check/batch.h"

#include <cmath>
#include <memory>
#include <set>

#include "check/ciminstance.h"
#include "check/monitors.h"
#include "check/numbertext.h"
#include "check/unicode.h"

namespace {

std::string json(const std::string& utf8) { return unicode::jsonQuoted(unicode::fromUtf8(utf8)); }

// A line's member of the document being made. For a line with a {label},
// one entry per node listed there.
struct Entry {
  std::string fields;  // "id":..,"name":.. of the node, empty without a label
  Request request;
  bool listingOnly = false;
};

struct Member {
  const MetricLine* line = nullptr;
  bool labelled = false;
  std::string listingFailed;  // the reason, when the listing gave none
  std::vector<Entry> entries;
};

std::string nodeFields(const ListedNode& node) {
  const std::string name = unicode::toUtf8(node.name);
  std::string fields =
      "\"id\":\"" + nodeId(name) + "\",\"name\":" + json(name) + ",\"gui_name\":" + json(unicode::toUtf8(node.gui));
  CimInstance cim;
  if (parseCimInstance(name, cim)) {
    fields += ",\"cim_class\":" + json(cim.className);
    if (!cim.key.empty()) fields += ",\"cim_key\":" + json(cim.key) + ",\"cim_value\":" + json(cim.value);
  }
  return fields;
}

std::string valueField(const Entry& e, double scale, bool& failed) {
  const Request& r = e.request;
  std::string reason = r.reason;
  if (r.ok && r.value.isNumber && !std::isfinite(r.value.number * scale))
    reason = "not a number (" + numberText(r.value.number * scale) + "): " + printablePath(r.members);
  else if (r.ok && !r.value.isNumber && scale != 1)
    reason = "not a number (" + json(r.value.text) + "): " + printablePath(r.members);
  else if (r.ok)
    return "\"value\":" + (r.value.isNumber ? numberText(r.value.number * scale) : json(r.value.text));
  failed = true;
  return "\"error\":" + json(reason);
}

}  // namespace

std::string nodeId(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string id;
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      id += static_cast<char>(c);
    } else {
      id += '_';
      id += kHex[c >> 4];
      id += kHex[c & 15];
    }
  }
  return id;
}

bool checkBatchLines(const std::vector<MetricLine>& lines, std::string& error) {
  std::set<std::string> names;
  for (const MetricLine& line : lines) {
    const std::string where = "line " + std::to_string(line.lineNumber) + ": ";
    // Two members of one name: which one a JSONPath finds is the reader's choice.
    if (!names.insert(line.name).second) {
      error = where + "the name " + line.name + " is given twice";
      return false;
    }
    size_t labels = 0;
    for (const MetricLine::Word& w : line.words) labels += w.isLabel ? 1 : 0;
    if (labels > 1) {
      error = where + "a batch line takes one {label} at most";
      return false;
    }
  }
  if (lines.empty()) {
    error = "no monitor is named";
    return false;
  }
  return true;
}

Outcome batch(const std::vector<MetricLine>& lines, uint32_t timeoutMs) {
  Outcome o;
  Monitors monitors;
  if (!monitors.notReady().empty()) {
    o.code = kNotReady;
    o.err = reasonLine(monitors.notReady());
    return o;
  }
  std::vector<Member> members;
  members.reserve(lines.size());
  for (const MetricLine& line : lines) {
    Member m;
    m.line = &line;
    std::vector<std::string> before, after;
    bool seenLabel = false;
    for (const MetricLine::Word& w : line.words) {
      if (w.isLabel)
        seenLabel = true;
      else
        (seenLabel ? after : before).push_back(w.text);
    }
    m.labelled = seenLabel;
    if (!seenLabel) {
      m.entries.push_back(Entry());
      m.entries.back().request.members = before;
    } else {
      std::vector<ListedNode> nodes;
      if (!monitors.list(before, nodes, m.listingFailed)) {
        members.push_back(m);
        continue;
      }
      for (const ListedNode& node : nodes) {
        Entry e;
        e.fields = nodeFields(node);
        e.listingOnly = after.empty();
        e.request.members = before;
        e.request.members.push_back(unicode::toUtf8(node.name));
        e.request.members.insert(e.request.members.end(), after.begin(), after.end());
        m.entries.push_back(e);
      }
    }
    members.push_back(m);
  }
  std::vector<Request*> requests;
  for (Member& m : members)
    for (Entry& e : m.entries)
      if (!e.listingOnly) requests.push_back(&e.request);
  monitors.read(requests, timeoutMs);

  bool failed = false;
  o.out = "{";
  for (size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    if (i > 0) o.out += ',';
    o.out += "\"" + m.line->name + "\":";
    if (!m.listingFailed.empty()) {
      failed = true;
      o.out += "{\"error\":" + json(m.listingFailed) + "}";
      continue;
    }
    if (!m.labelled) {
      o.out += "{" + valueField(m.entries[0], m.line->scale, failed) + "}";
      continue;
    }
    o.out += '[';
    for (size_t k = 0; k < m.entries.size(); ++k) {
      const Entry& e = m.entries[k];
      if (k > 0) o.out += ',';
      o.out += "{" + e.fields;
      if (!e.listingOnly) o.out += "," + valueField(e, m.line->scale, failed);
      o.out += '}';
    }
    o.out += ']';
  }
  o.out += "}";
  o.code = failed ? kNoValue : kDone;
  return o;
}
