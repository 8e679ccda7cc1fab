// What the exporter answers to a request, apart from the connection that
// carries it: /metrics to GET and HEAD, a short page at /, and the status
// that fits everything else. The target is compared as given, never used
// to name a monitor or a file.
#pragma once

#include <functional>
#include <string>

constexpr const char* kMetricsType = "text/plain; version=0.0.4";

struct Answer {
  unsigned status = 200;
  std::string contentType;  // empty: none
  std::string allow;        // for 405
  std::string body;         // left out of the reply to HEAD, its length kept
};

// metrics() makes the exposition; it is called only for /metrics.
Answer answer(const std::string& method, const std::string& target, const std::function<std::string()>& metrics);
