#include "check/exposition.h"

#include <map>
#include <set>

#include "check/numbertext.h"

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string sanitized(const std::string& name, bool colons) {
  std::string out;
  for (char c : name) out += isLetter(c) || isDigit(c) || (colons && c == ':') ? c : '_';
  if (out.empty() || isDigit(out[0])) out.insert(0, "_");
  return out;
}

}  // namespace

std::string metricName(const std::string& name) { return sanitized(name, true); }

std::string labelName(const std::string& name) {
  std::string out = sanitized(name, false);
  if (out.compare(0, 2, "__") == 0) out.insert(0, "x");
  return out;
}

std::string labelValue(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out + "\"";
}

namespace {

// A help text is one line: '\\' and the line feed escaped.
std::string helpText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c == '\r' ? ' ' : c;
  }
  return out;
}

// A factor: a plain decimal number, not 0, as the tool's own numbers read.
bool readFactor(const std::string& text, double& factor) {
  size_t digits = 0, dots = 0;
  for (char c : text) {
    if (isDigit(c))
      ++digits;
    else if (c == '.' && ++dots == 1)
      continue;
    else
      return false;
  }
  if (digits == 0 || text.size() > 24) return false;
  // Not strtod: the locale's decimal separator may be a comma.
  double whole = 0, unit = 1;
  bool fraction = false;
  for (char c : text) {
    if (c == '.') {
      fraction = true;
    } else if (fraction) {
      unit /= 10;
      whole += (c - '0') * unit;
    } else {
      whole = whole * 10 + (c - '0');
    }
  }
  factor = whole;
  return factor != 0;
}

}  // namespace

std::string lineHelp(const MetricLine& line) {
  if (!line.help.empty()) return line.help;
  std::string text;
  for (const MetricLine::Word& word : line.words) {
    if (!text.empty()) text += ',';
    text += word.isLabel ? "{" + word.text + "}" : word.text;
  }
  if (line.scale != 1) text += " *" + numberText(line.scale);
  return text;
}

bool parseMetricLine(const std::string& line, int lineNumber, MetricLine& out, std::string& error) {
  out = MetricLine();
  out.lineNumber = lineNumber;
  const std::string where = "line " + std::to_string(lineNumber) + ": ";
  size_t i = 0;
  auto blank = [&](size_t k) { return line[k] == ' ' || line[k] == '\t'; };
  while (i < line.size() && blank(i)) ++i;
  const size_t nameStart = i;
  while (i < line.size() && !blank(i)) ++i;
  out.name = metricName(line.substr(nameStart, i - nameStart));
  for (;;) {
    while (i < line.size() && blank(i)) ++i;
    if (i >= line.size()) break;
    MetricLine::Word word;
    if (line[i] == '"') {
      bool closed = false;
      for (++i; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) {
          word.text += line[++i];
        } else if (line[i] == '"') {
          closed = true;
          ++i;
          break;
        } else {
          word.text += line[i];
        }
      }
      if (!closed) {
        error = where + "a member's closing quote is missing";
        return false;
      }
      if (i < line.size() && !blank(i)) {
        error = where + "a blank must follow a member's closing quote";
        return false;
      }
      if (word.text.empty()) continue;  // as an empty member on a command line
    } else if (line[i] == '{') {
      const size_t close = line.find('}', i);
      if (close == std::string::npos || close == i + 1 || (close + 1 < line.size() && !blank(close + 1))) {
        error = where + "a label is written {name}";
        return false;
      }
      word.isLabel = true;
      word.text = labelName(line.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (line[i] == '*') {
      const size_t end = line.find_first_of(" \t", i);
      const std::string factor = line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
      if (!readFactor(factor, out.scale) || line.find_first_not_of(" \t", end) != std::string::npos) {
        error = where + "a factor is written *NUMBER after the members";
        return false;
      }
      break;
    } else {
      error = where + "members are written in double quotes";
      return false;
    }
    out.words.push_back(word);
  }
  if (out.words.empty() || out.words[0].isLabel) {
    error = where + "a metric needs a path that begins with a member";
    return false;
  }
  // "metric" names the line in zmxcheck_up, "value" holds a string's text.
  std::set<std::string> labels = {"metric", "value"};
  for (const MetricLine::Word& word : out.words) {
    if (word.isLabel && !labels.insert(word.text).second) {
      error = where + "the label " + word.text + " is given twice or reserved";
      return false;
    }
  }
  return true;
}

bool parseConfig(const std::string& text, std::vector<MetricLine>& out, std::string& error) {
  out.clear();
  std::map<std::string, std::string> helps;
  int number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line.compare(first, 7, "# HELP ") == 0) {
      // As in the exposition itself: the metric's name, then its text.
      const size_t name = line.find_first_not_of(' ', first + 7);
      const size_t end = name == std::string::npos ? name : line.find(' ', name);
      if (end != std::string::npos) helps[metricName(line.substr(name, end - name))] = line.substr(end + 1);
      continue;
    }
    if (first == std::string::npos || line[first] == '#') continue;
    MetricLine metric;
    if (!parseMetricLine(line, number, metric, error)) return false;
    out.push_back(metric);
  }
  for (MetricLine& line : out) {
    auto help = helps.find(line.name);
    if (help != helps.end()) line.help = help->second;
  }
  return true;
}

std::string sampleLine(const Sample& sample) {
  std::string line = sample.metric;
  if (!sample.labels.empty()) {
    line += '{';
    for (size_t i = 0; i < sample.labels.size(); ++i) {
      if (i > 0) line += ',';
      line += sample.labels[i].first + "=" + labelValue(sample.labels[i].second);
    }
    line += '}';
  }
  return line + " " + sample.value + "\n";
}

std::string exposition(const std::vector<Sample>& samples, const std::vector<std::string>& comments) {
  std::vector<std::string> order;
  std::set<std::string> seenMetric, seenSeries;
  for (const Sample& s : samples) {
    if (seenMetric.insert(s.metric).second) order.push_back(s.metric);
  }
  std::string text;
  for (const std::string& metric : order) {
    for (const Sample& s : samples) {
      if (s.metric != metric) continue;
      text += "# HELP " + metric + " " + helpText(s.help) + "\n";
      break;
    }
    text += "# TYPE " + metric + " gauge\n";
    for (const Sample& s : samples) {
      if (s.metric != metric) continue;
      const std::string line = sampleLine(s);
      const std::string series = line.substr(0, line.rfind(' '));
      if (seenSeries.insert(series).second) text += line;
    }
  }
  for (const std::string& comment : comments) {
    std::string oneLine;
    for (char c : comment) oneLine += c == '\n' || c == '\r' ? ' ' : c;
    text += "# " + oneLine + "\n";
  }
  return text;
}
