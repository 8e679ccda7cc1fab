// The HTTP/1.1 server of the resident exporter, Boost.Beast over
// Boost.Asio on one io_context (one thread): requests are read and answered
// by Beast, every bound against a client that misbehaves is here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "serve/answer.h"

namespace boost {
namespace asio {
class io_context;
}
}  // namespace boost

struct Limits {
  // A request's line and headers (a megabyte of header is refused with
  // 431); a body, which no answer here reads, beyond this is refused with
  // 413.
  size_t headerBytes = 16 * 1024;
  size_t bodyBytes = 4 * 1024;
  // A whole request must arrive within readMs of the connection or of the
  // answer before it (a client sending a byte a second is closed), an
  // answer be taken within writeMs.
  uint32_t readMs = 10000;
  uint32_t writeMs = 10000;
  // Connections held at once. One more closes the oldest that is still
  // waiting for its request, one that never had an answer first, so a flood
  // of idle ones cannot lock out a scraper that sends its request at once,
  // nor close the connection a scraper keeps alive between its scrapes.
  size_t connections = 64;
};

class Server {
 public:
  using Handler = std::function<Answer(const std::string& method, const std::string& target)>;
  Server(boost::asio::io_context& io, Limits limits, Handler handler);
  ~Server();
  // Binds and listens on "ADDRESS:PORT" ("127.0.0.1:9731", "[::1]:9731",
  // "0.0.0.0:9731"); false with the reason.
  bool listen(const std::string& address, std::string& reason);
  // The port bound (for a port 0 given).
  unsigned short port() const;
  // Closes the listening socket and every connection; the io_context's
  // run returns once their handlers have run.
  void stop();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// ADDRESS:PORT as --listen takes it; false when it is not one.
bool parseListen(const std::string& text, std::string& address, unsigned short& port);
