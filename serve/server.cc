#include "serve/server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <list>
#include <optional>

#include "platform/resident.h"
#include "serve/log.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

class Session;

std::string peerText(const tcp::socket& socket) {
  error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return "a client";
  return peer.address().is_v6() ? "[" + peer.address().to_string() + "]:" + std::to_string(peer.port())
                                : peer.address().to_string() + ":" + std::to_string(peer.port());
}

std::string seconds(uint32_t ms) { return std::to_string(ms / 1000) + " s"; }

}  // namespace

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  Impl(asio::io_context& io, Limits limits, Handler handler)
      : io(io), limits(limits), handler(std::move(handler)), acceptor(io), retry(io) {}

  void accept();
  void onAccept(error_code ec, tcp::socket socket);
  void forget(Session* session);

  asio::io_context& io;
  Limits limits;
  Handler handler;
  tcp::acceptor acceptor;
  asio::steady_timer retry;
  // Open connections, oldest first.
  std::list<std::weak_ptr<Session>> sessions;
  bool stopping = false;
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<Server::Impl> server)
      : peer_(peerText(socket)),
        stream_(std::move(socket)),
        server_(std::move(server)),
        buffer_(server_->limits.headerBytes + server_->limits.bodyBytes) {}

  void start() { read(); }
  // Closes the connection; its pending handlers end with operation_aborted.
  void abort() {
    aborted_ = true;
    stream_.close();
  }
  bool waiting() const { return !writing_; }
  // A connection that has had an answer (a scraper keeping its connection
  // alive between scrapes) is closed only after every one that has not.
  bool answered() const { return answered_; }
  const std::string& peer() const { return peer_; }

 private:
  void read() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_->limits.headerBytes));
    parser_->body_limit(server_->limits.bodyBytes);
    stream_.expires_after(std::chrono::milliseconds(server_->limits.readMs));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](error_code ec, size_t) { self->onRead(ec); });
  }

  void onRead(error_code ec) {
    if (aborted_ || ec == asio::error::operation_aborted) return;
    if (ec == http::error::end_of_stream) return closeAfterAnswer();
    if (ec == beast::error::timeout) {
      if (parser_->got_some())
        logLine("closed the connection of " + peer_ + ": no whole request within " + seconds(server_->limits.readMs));
      return;
    }
    if (ec == http::error::partial_message) {
      logLine("closed the connection of " + peer_ + ": it ended in the middle of a request");
      return;
    }
    if (ec.category() == http::make_error_code(http::error::bad_target).category()) {
      const unsigned status = ec == http::error::header_limit || ec == http::error::buffer_overflow ? 431
                              : ec == http::error::body_limit                                       ? 413
                                                                                                    : 400;
      logLine("refused a request of " + peer_ + " (" + std::to_string(status) + "): " + ec.message());
      Answer a;
      a.status = status;
      a.contentType = "text/plain; charset=utf-8";
      a.body = status == 431   ? "Request Header Fields Too Large\n"
               : status == 413 ? "Payload Too Large\n"
                               : "Bad Request\n";
      return reply(a, true, false, 11);
    }
    if (ec) return;  // reset by the peer: nothing to answer
    const auto& request = parser_->get();
    const Answer a = server_->handler(std::string(request.method_string()), std::string(request.target()));
    reply(a, !request.keep_alive(), request.method() == http::verb::head, request.version());
  }

  void reply(const Answer& a, bool close, bool head, unsigned version) {
    response_ = {};
    response_.version(version == 10 ? 10 : 11);
    response_.result(a.status);
    response_.set(http::field::server, "zmxserve");
    if (!a.contentType.empty()) response_.set(http::field::content_type, a.contentType);
    if (!a.allow.empty()) response_.set(http::field::allow, a.allow);
    response_.keep_alive(!close);
    if (head) {
      response_.content_length(a.body.size());
    } else {
      response_.body() = a.body;
      response_.prepare_payload();
    }
    close_ = close;
    writing_ = true;
    stream_.expires_after(std::chrono::milliseconds(server_->limits.writeMs));
    http::async_write(stream_, response_, [self = shared_from_this()](error_code ec, size_t) { self->onWrite(ec); });
  }

  void onWrite(error_code ec) {
    writing_ = false;
    answered_ = true;
    if (aborted_ || ec == asio::error::operation_aborted) return;
    if (ec == beast::error::timeout) {
      logLine("closed the connection of " + peer_ + ": its answer was not taken within " +
              seconds(server_->limits.writeMs));
      return;
    }
    if (ec) {
      logLine("the connection of " + peer_ + " ended during its answer: " + ec.message());
      return;
    }
    if (close_) return closeAfterAnswer();
    read();
  }

  // The answer is out: the sending side is shut, and the client's close is
  // waited for (a bounded time), so that the client ends the connection
  // first and the lingering TIME_WAIT is its, not the listening port's: a
  // restart binds the port again at once, also where no address option
  // allows a port with connections in TIME_WAIT (Wine).
  void closeAfterAnswer() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(std::chrono::milliseconds(server_->limits.readMs));
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(drain_), [self = shared_from_this()](error_code ec, size_t) {
      if (ec) {
        self->stream_.close();
        return;
      }
      self->drain();
    });
  }

  std::string peer_;
  beast::tcp_stream stream_;
  std::shared_ptr<Server::Impl> server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> response_;
  char drain_[512];
  bool writing_ = false, close_ = false, aborted_ = false, answered_ = false;
};

}  // namespace

void Server::Impl::accept() {
  acceptor.async_accept(
      [self = shared_from_this()](error_code ec, tcp::socket socket) { self->onAccept(ec, std::move(socket)); });
}

void Server::Impl::onAccept(error_code ec, tcp::socket socket) {
  if (stopping || ec == asio::error::operation_aborted) return;
  if (ec) {
    // Out of descriptors or memory: the connections held end in time.
    logLine("a connection could not be accepted: " + ec.message() + "; trying again in 100 ms");
    retry.expires_after(std::chrono::milliseconds(100));
    retry.async_wait([self = shared_from_this()](error_code e) {
      if (!e && !self->stopping) self->accept();
    });
    return;
  }
  sessions.remove_if([](const std::weak_ptr<Session>& s) { return s.expired(); });
  if (sessions.size() >= limits.connections) {
    bool freed = false;
    for (int pass = 0; pass < 2 && !freed; ++pass) {
      for (auto it = sessions.begin(); it != sessions.end(); ++it) {
        const std::shared_ptr<Session> oldest = it->lock();
        if (!oldest || !oldest->waiting() || (pass == 0 && oldest->answered())) continue;
        logLine("connections at their bound (" + std::to_string(limits.connections) +
                "): closed the oldest one waiting for its request, of " + oldest->peer());
        oldest->abort();
        sessions.erase(it);
        freed = true;
        break;
      }
    }
    if (!freed) {
      logLine("connections at their bound (" + std::to_string(limits.connections) + ", all being answered): refused " +
              peerText(socket));
      error_code ignored;
      socket.close(ignored);
      accept();
      return;
    }
  }
  auto session = std::make_shared<Session>(std::move(socket), shared_from_this());
  sessions.push_back(session);
  session->start();
  accept();
}

Server::Server(asio::io_context& io, Limits limits, Handler handler)
    : impl_(std::make_shared<Impl>(io, limits, std::move(handler))) {}

Server::~Server() = default;

bool parseListen(const std::string& text, std::string& address, unsigned short& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size() || text.size() - colon - 1 > 5) return false;
  unsigned long value = 0;
  for (size_t i = colon + 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<unsigned long>(text[i] - '0');
  }
  if (value > 65535) return false;
  address = text.substr(0, colon);
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
    address = address.substr(1, address.size() - 2);
    if (address.find(':') == std::string::npos) return false;
  } else if (address.find(':') != std::string::npos) {
    return false;  // an IPv6 address goes in brackets
  }
  error_code ec;
  asio::ip::make_address(address, ec);
  if (ec) return false;
  port = static_cast<unsigned short>(value);
  return true;
}

bool Server::listen(const std::string& text, std::string& reason) {
  std::string host;
  unsigned short port = 0;
  if (!parseListen(text, host, port)) {
    reason = "not an ADDRESS:PORT: " + text;
    return false;
  }
  error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address(host, ec), port);
  Impl& s = *impl_;
  s.acceptor.open(endpoint.protocol(), ec);
  if (!ec && !platform::prepareListener(static_cast<uintptr_t>(s.acceptor.native_handle())))
    logLine("the listening socket's address option could not be set");
  if (!ec) s.acceptor.bind(endpoint, ec);
  if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    reason = "cannot listen on " + text + ": " + ec.message();
    error_code ignored;
    s.acceptor.close(ignored);
    return false;
  }
  s.accept();
  return true;
}

unsigned short Server::port() const {
  error_code ec;
  return impl_->acceptor.local_endpoint(ec).port();
}

void Server::stop() {
  Impl& s = *impl_;
  s.stopping = true;
  error_code ignored;
  s.acceptor.close(ignored);
  s.retry.cancel();
  for (const std::weak_ptr<Session>& w : s.sessions)
    if (const std::shared_ptr<Session> session = w.lock()) session->abort();
  s.sessions.clear();
}
