#include "check/zmxcheck.h"

#include <cmath>
#include <map>

#include "check/batch.h"
#include "check/ciminstance.h"
#include "check/exportplan.h"
#include "check/exposition.h"
#include "check/monitors.h"
#include "check/numbertext.h"
#include "check/options.h"
#include "check/range.h"
#include "check/unicode.h"
#include "monapi/records.h"
#include "platform/platform.h"
#include "platform/utf8io.h"

namespace {

// A configuration file beyond this is no configuration (a device, a log
// named by mistake).
constexpr size_t kConfigLimit = 1 << 20;

const char kUpHelp[] = "1 when the monitor of the line named by metric had a value, 0 when not (a comment says why)";

// The zmxcheck_up sample of a series: its labels behind the metric's name.
Sample upSample(const Planned& p, bool ok) {
  Sample u{"zmxcheck_up", p.labels, ok ? "1" : "0", kUpHelp};
  u.labels.insert(u.labels.begin(), {"metric", p.metric});
  return u;
}

Outcome failure(int code, const std::string& reason) {
  Outcome o;
  o.code = code;
  o.err = reasonLine(reason);
  return o;
}

// The export runs from a scheduler, whose mail or journal shows its
// reasons: they carry the program's name, not the Zabbix prefix.
Outcome exportFailure(int code, const std::string& reason) {
  Outcome o;
  o.code = code;
  o.err = reasonLine(reason, "export");
  return o;
}

Outcome value(const Options& options) {
  Monitors monitors;
  if (!monitors.notReady().empty()) return failure(kNotReady, monitors.notReady());
  Request request;
  request.members = options.members;
  monitors.read({&request}, options.timeoutMs);
  if (!request.ok) return failure(kNoValue, request.reason);
  Outcome o;
  if (!request.value.isNumber) {
    o.out = request.value.text;
  } else if (std::isfinite(request.value.number)) {
    o.out = numberText(request.value.number);
  } else {
    return failure(kNoValue,
                   "not a number (" + numberText(request.value.number) + "): " + printablePath(options.members));
  }
  return o;
}

std::string json(const std::string& utf8) { return unicode::jsonQuoted(unicode::fromUtf8(utf8)); }

Outcome discover(const Options& options) {
  Monitors monitors;
  if (!monitors.notReady().empty()) return failure(kNotReady, monitors.notReady());
  std::vector<ListedNode> nodes;
  std::string reason;
  if (!monitors.list(options.members, nodes, reason)) return failure(kNoValue, reason);
  Outcome o;
  o.out = "[";
  for (size_t i = 0; i < nodes.size(); ++i) {
    const ListedNode& n = nodes[i];
    CimInstance cim;
    const bool isCim = parseCimInstance(unicode::toUtf8(n.name), cim);
    if (i > 0) o.out += ',';
    if (options.json) {
      const char* type = n.dataType == nodeentry::kDouble   ? "number"
                         : n.dataType == nodeentry::kString ? "string"
                                                            : "none";
      o.out += "{\"name\":" + unicode::jsonQuoted(n.name) + ",\"gui_name\":" + unicode::jsonQuoted(n.gui) +
               ",\"leaf\":" + (n.leaf ? "true" : "false") + ",\"type\":\"" + type + "\"";
      if (isCim) {
        o.out += ",\"cim_class\":" + json(cim.className);
        if (!cim.key.empty()) o.out += ",\"cim_key\":" + json(cim.key) + ",\"cim_value\":" + json(cim.value);
      }
    } else {
      o.out += "{\"{#NAME}\":" + unicode::jsonQuoted(n.name) + ",\"{#GUINAME}\":" + unicode::jsonQuoted(n.gui) +
               ",\"{#LEAF}\":\"" + (n.leaf ? "1" : "0") + "\"";
      if (isCim) {
        o.out += ",\"{#CIMCLASS}\":" + json(cim.className);
        if (!cim.key.empty()) o.out += ",\"{#CIMKEY}\":" + json(cim.key) + ",\"{#CIMVALUE}\":" + json(cim.value);
      }
    }
    o.out += '}';
  }
  o.out += ']';
  return o;
}

// The status line is one line before the '|' of the performance data: a
// line break or '|' of a name or value would cut it.
std::string statusText(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' || c == '\r' ? ' ' : c == '|' ? '/' : c;
  return out;
}

// A performance data label in single quotes, a quote in it doubled; '='
// would end the label early.
std::string perfLabel(const std::string& label) {
  std::string out = "'";
  for (char c : statusText(label)) {
    if (c == '\'')
      out += "''";
    else
      out += c == '=' ? '_' : c;
  }
  return out + "'";
}

Outcome plugin(int state, const std::string& text) {
  static const char* const kStates[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
  Outcome o;
  o.code = state;
  o.out = std::string("ZMXCHECK ") + kStates[state] + " - " + text + "\n";
  return o;
}

Outcome check(const Options& options) {
  Range warning, critical;
  std::string error;
  if ((options.hasWarning && !parseRange(options.warning, warning, error)) ||
      (options.hasCritical && !parseRange(options.critical, critical, error)))
    return plugin(kUnknown, statusText("usage: " + error));
  Monitors monitors;
  if (!monitors.notReady().empty()) return plugin(kUnknown, statusText(monitors.notReady()));
  Request request;
  request.members = options.members;
  monitors.read({&request}, options.timeoutMs);
  if (!request.ok) return plugin(kUnknown, statusText(request.reason));

  const std::string label = options.label.empty() ? options.members.back() : options.label;
  const Value& v = request.value;
  if (v.isNumber && !std::isfinite(v.number))
    return plugin(kUnknown,
                  statusText("not a number (" + numberText(v.number) + "): " + printablePath(options.members)));
  if (!v.isNumber && (options.hasWarning || options.hasCritical))
    return plugin(kUnknown, statusText("not a number (\"" + v.text + "\"): " + printablePath(options.members)));

  const std::string shown = v.isNumber ? numberText(v.number) + options.uom : v.text;
  int state = kOk;
  std::string text = statusText(label) + " = " + statusText(shown);
  if (options.hasExpect && (v.isNumber ? numberText(v.number) : v.text) != options.expect) {
    state = kCritical;
    text += " (expected " + statusText(options.expect) + ")";
  } else if (v.isNumber && options.hasCritical && alerts(critical, v.number)) {
    state = kCritical;
  } else if (v.isNumber && options.hasWarning && alerts(warning, v.number)) {
    state = kWarning;
  }
  if (v.isNumber) {
    text += " | " + perfLabel(label) + "=" + numberText(v.number) + options.uom + ";" +
            (options.hasWarning ? warning.text : "") + ";" + (options.hasCritical ? critical.text : "") + ";;";
  }
  return plugin(state, text);
}

// The file written beside its final name, then renamed over it. The
// textfile collector reads only names ending in ".prom", so it never sees
// the temporary one; a name left by a run that was killed is passed over.
bool writeAtomically(const std::string& file, const std::string& text) {
  const std::string base = file + ".tmp." + std::to_string(platform::services().processId());
  for (int attempt = 0; attempt < 10; ++attempt) {
    const std::string temporary = attempt == 0 ? base : base + "." + std::to_string(attempt);
    if (!platform::writeNewUtf8File(temporary, text)) continue;
    if (platform::replaceUtf8File(temporary, file)) return true;
    platform::deleteUtf8File(temporary);
    return false;
  }
  return false;
}

Outcome batchDocument(const Options& options) {
  std::vector<MetricLine> lines;
  std::string error;
  if (!exportLines(options, lines, error)) return failure(kUsage, error);
  if (!checkBatchLines(lines, error))
    return failure(kUsage, "usage: " + (options.configFile.empty() ? "" : options.configFile + ": ") + error);
  return batch(lines, options.timeoutMs);
}

Outcome exportFile(const Options& options) {
  std::vector<MetricLine> lines;
  std::string error;
  if (!exportLines(options, lines, error)) return exportFailure(kUsage, error);
  Monitors monitors;
  if (!monitors.notReady().empty()) return exportFailure(kNotReady, monitors.notReady());

  std::vector<Planned> planned;
  std::vector<std::string> failures;
  std::vector<Sample> up;
  planExport(monitors, lines, planned, failures, up);
  std::vector<Request*> requests;
  for (Planned& p : planned) requests.push_back(&p.request);
  monitors.read(requests, options.timeoutMs);

  const std::string text = exportText(planned, failures, up);
  if (!writeAtomically(options.outputFile, text))
    return exportFailure(kNotWritten, "the file could not be written: " + options.outputFile);
  Outcome o;
  o.code = failures.empty() ? kDone : kNoValue;
  for (const std::string& f : failures) o.err += reasonLine(f, "export");
  return o;
}

}  // namespace

bool exportLines(const Options& options, std::vector<MetricLine>& lines, std::string& error) {
  lines.clear();
  if (!options.configFile.empty()) {
    std::string text;
    if (!platform::readUtf8File(options.configFile, kConfigLimit, text)) {
      error = "usage: the configuration cannot be read: " + options.configFile;
      return false;
    }
    if (!parseConfig(text, lines, error)) {
      error = "usage: " + options.configFile + ": " + error;
      return false;
    }
    // A file without a single sample would wipe out every series the last
    // one held, its zmxcheck_up among them, so that no alert could fire.
    if (lines.empty()) {
      error = "usage: " + options.configFile + ": no monitor is named";
      return false;
    }
    return true;
  }
  for (size_t i = 0; i < options.members.size(); ++i) {
    MetricLine line;
    if (!parseMetricLine(options.members[i], static_cast<int>(i + 1), line, error)) {
      error = "usage: argument " + error;
      return false;
    }
    lines.push_back(line);
  }
  return true;
}

namespace {

// The paths of a line, each {label} replaced by every node listed there;
// a listing that fails leaves that branch out as one unlisted series
// (request.reason says why).
void expand(Monitors& monitors, const MetricLine& line, size_t word, Planned current, std::vector<Planned>& out) {
  for (; word < line.words.size() && !line.words[word].isLabel; ++word)
    current.request.members.push_back(line.words[word].text);
  if (word == line.words.size()) {
    out.push_back(current);
    return;
  }
  std::vector<ListedNode> nodes;
  if (!monitors.list(current.request.members, nodes, current.request.reason)) {
    current.listed = false;
    out.push_back(current);
    return;
  }
  for (const ListedNode& node : nodes) {
    Planned next = current;
    const std::string name = unicode::toUtf8(node.name);
    // A service is named by its name, not by its CIM path.
    CimInstance cim;
    next.labels.push_back({line.words[word].text, parseCimInstance(name, cim) && !cim.key.empty() ? cim.value : name});
    next.request.members.push_back(name);
    expand(monitors, line, word + 1, next, out);
  }
}

}  // namespace

// A series is given by the first line that gives it: a later line with the
// same metric and labels is left out with a reason, so that a series and its
// zmxcheck_up always come from the same monitor.
void planExport(Monitors& monitors, const std::vector<MetricLine>& lines, std::vector<Planned>& planned,
                std::vector<std::string>& failures, std::vector<Sample>& up) {
  std::vector<Planned> all;
  for (const MetricLine& line : lines) {
    Planned start;
    start.metric = line.name;
    start.help = lineHelp(line);
    start.scale = line.scale;
    start.line = line.lineNumber;
    expand(monitors, line, 0, start, all);
  }
  std::map<std::string, int> first;
  for (Planned& p : all) {
    std::string series = p.metric;
    for (const auto& label : p.labels) series += '\0' + label.first + '\0' + label.second;
    const auto seen = first.emplace(series, p.line);
    if (!seen.second) {
      failures.push_back(p.metric + ": line " + std::to_string(p.line) + " gives the same series as line " +
                         std::to_string(seen.first->second));
    } else if (!p.listed) {
      failures.push_back(p.metric + ": " + p.request.reason);
      up.push_back(upSample(p, false));
    } else {
      planned.push_back(std::move(p));
    }
  }
}

std::string exportText(const std::vector<Planned>& planned, std::vector<std::string>& failures,
                       std::vector<Sample> up) {
  std::vector<Sample> samples;
  for (const Planned& p : planned) {
    up.push_back(upSample(p, p.request.ok));
    if (!p.request.ok) {
      failures.push_back(p.metric + ": " + p.request.reason);
      continue;
    }
    Sample s{p.metric, p.labels, "1", p.help};
    if (p.request.value.isNumber) {
      s.value = numberText(p.request.value.number * p.scale);
    } else {
      s.labels.push_back({"value", p.request.value.text});
    }
    samples.push_back(s);
  }
  samples.insert(samples.end(), up.begin(), up.end());
  std::vector<std::string> comments;
  for (const std::string& f : failures) comments.push_back("zmxcheck: " + f);
  return exposition(samples, comments);
}

std::string reasonLine(const std::string& reason, const std::string& command) {
  std::string line;
  for (char c : reason) line += c == '\n' || c == '\r' ? ' ' : c;
  const bool zabbix = command == "value" || command == "discover";
  return (zabbix ? "ZBX_NOTSUPPORTED: " : "zmxcheck: ") + line + "\n";
}

Outcome runZmxcheck(const std::vector<std::string>& args, const std::vector<size_t>& inexact) {
  Options options;
  std::string error;
  const bool parsed = parseOptions(args, options, error, inexact);
  if (!parsed && !args.empty() && args[0] == "check") return plugin(kUnknown, statusText(error));
  // One line only, also here: the agent shows all of standard error as
  // the item's error.
  if (!parsed) {
    Outcome o;
    o.code = kUsage;
    o.err = reasonLine(error, args.empty() ? "" : args[0]);
    return o;
  }
  if (options.command == "help" || options.command == "version") {
    Outcome o;
    o.out = options.command == "help" ? usageText() : versionText();
    return o;
  }
  if (options.command == "value") return value(options);
  if (options.command == "discover") return discover(options);
  if (options.command == "check") return check(options);
  if (options.command == "batch") return batchDocument(options);
  return exportFile(options);
}
