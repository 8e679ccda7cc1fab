// The export's configuration and the Prometheus text exposition format it
// is written in.
//
// A configuration line names one metric and the path of its monitor:
//   zmx_disk_free_percent "BRESKOTA" "LogicalDisk" {disk} "% Free Space"
// Words are separated by blanks. The first is the metric's name; each
// further one is a path member in double quotes (\\ and \" inside), or
// {label}: every node listed under the members before it, its name the
// value of the label. A last word *FACTOR (a decimal number) multiplies
// every value of the line: "Free Megabytes" *1048576 gives bytes. Blank lines
// and lines that begin with '#' are skipped, but "# HELP NAME TEXT" gives
// the metric NAME its help text, as in the exposition.
#pragma once

#include <string>
#include <vector>

struct MetricLine {
  std::string name;  // sanitized
  struct Word {
    bool isLabel = false;
    std::string text;  // a member (UTF-8), or a label name (sanitized)
  };
  std::vector<Word> words;
  double scale = 1;
  std::string help;  // from a "# HELP" line, else empty
  int lineNumber = 0;
};

// False with a reason ("line 3: ...") for a line that is not of that form.
bool parseMetricLine(const std::string& line, int lineNumber, MetricLine& out, std::string& error);
// Every line of a configuration file (LF or CR LF line ends).
bool parseConfig(const std::string& text, std::vector<MetricLine>& out, std::string& error);

// Names as Prometheus takes them: a metric [a-zA-Z_:][a-zA-Z0-9_:]*, a
// label [a-zA-Z_][a-zA-Z0-9_]* (names beginning with "__" are reserved, so
// such a label gets "x" before it). Every other byte becomes '_'; a name
// that begins with a digit, or is empty, gets '_' before it.
std::string metricName(const std::string& name);
std::string labelName(const std::string& name);
// A label value in double quotes, with '\', '"' and the line feed escaped.
std::string labelValue(const std::string& value);

// The help text of a line: its "# HELP" text, else the path: members
// joined by ',', a label as {name}, the factor after them.
std::string lineHelp(const MetricLine& line);

// One sample of the file; samples of one metric are written together.
struct Sample {
  std::string metric;
  std::vector<std::pair<std::string, std::string>> labels;  // name, raw value
  std::string value;                                        // as written
  std::string help;                                         // the family's "# HELP" text: its first sample's
};
std::string sampleLine(const Sample& sample);
// The whole file: "# HELP name text", "# TYPE name gauge" and then the
// samples of each metric,
// in the order the metrics first appear, then the comment lines. A sample
// whose metric and labels repeat one before it is left out: the collector
// would refuse the whole file for it.
std::string exposition(const std::vector<Sample>& samples, const std::vector<std::string>& comments);
