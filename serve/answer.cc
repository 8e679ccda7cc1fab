#include "serve/answer.h"

namespace {

Answer text(unsigned status, const std::string& body) {
  Answer a;
  a.status = status;
  a.contentType = "text/plain; charset=utf-8";
  a.body = body;
  return a;
}

}  // namespace

Answer answer(const std::string& method, const std::string& target, const std::function<std::string()>& metrics) {
  // The origin form only ("/path?query"): the absolute form is for
  // proxies, and "*" goes with OPTIONS to the server as a whole.
  if (target.empty() || target[0] != '/') return text(400, "Bad Request: the target must begin with /\n");
  const std::string path = target.substr(0, target.find('?'));
  const bool known = path == "/metrics" || path == "/";
  if (!known) return text(404, "Not Found: the monitors are at /metrics\n");
  if (method != "GET" && method != "HEAD") {
    Answer a = text(405, "Method Not Allowed: " + path + " answers GET and HEAD\n");
    a.allow = "GET, HEAD";
    return a;
  }
  if (path == "/") return text(200, "zmxserve: the monitors are at /metrics\n");
  Answer a;
  a.contentType = kMetricsType;
  a.body = metrics();
  return a;
}
