#include "serve/zmxserve.h"

#include <boost/asio.hpp>
#include <chrono>
#include <memory>
#include <thread>

#include "check/exportplan.h"
#include "platform/resident.h"
#include "serve/answer.h"
#include "serve/log.h"
#include "serve/resident.h"
#include "serve/server.h"

namespace asio = boost::asio;

namespace {

// A stop that takes longer than this (a library call that hangs) ends the
// process outright; service managers wait about 20 s before they kill.
constexpr uint32_t kStopBoundMs = 5000;

// The name the service manager knows the service by (the package's
// ServiceInstall row).
constexpr const char* kServiceName = "zmxserve";

bool readWholeSeconds(const std::string& text, uint32_t& ms) {
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value < 1 || value > 86400) return false;
  ms = value * 1000;
  return true;
}

// What a stop request reaches from the thread it comes on.
struct Running {
  asio::io_context* io = nullptr;
  const ServeOptions* options = nullptr;
  int result = kServeStopped;
};

void requestStop(void* context) {
  Running* running = static_cast<Running*>(context);
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kStopBoundMs));
    logLine("not stopped within " + std::to_string(kStopBoundMs / 1000) + " s: ended at once");
    platform::endProcessNow(1);
  }).detach();
  asio::post(*running->io, [running] { running->io->stop(); });
}

int serve(void* context) {
  Running& running = *static_cast<Running*>(context);
  const ServeOptions& o = *running.options;
  Options exportOptions;
  exportOptions.configFile = o.configFile;
  std::vector<MetricLine> lines;
  std::string error;
  if (!exportLines(exportOptions, lines, error)) {
    logLine(error);
    return kServeUsage;
  }
  if (lines.empty()) {
    logLine("usage: the configuration names no metric: " + o.configFile);
    return kServeUsage;
  }
  int code = kServeStopped;
  {
    asio::io_context& io = *running.io;
    Resident resident(lines);
    if (!resident.notReady().empty()) {
      logLine(resident.notReady());
      return kServeNotReady;
    }
    const size_t open = resident.discover();
    Server server(io, Limits(), [&resident](const std::string& method, const std::string& target) {
      return answer(method, target, [&resident] { return resident.scrape(); });
    });
    std::string reason;
    if (!server.listen(o.listen, reason)) {
      logLine(reason);
      return kServeNoListen;
    }
    logLine("listening on " + o.listen + " (port " + std::to_string(server.port()) + "): " + std::to_string(open) +
            " monitors open for " + std::to_string(lines.size()) + " lines of " + o.configFile);

    asio::steady_timer discovery(io);
    std::function<void()> schedule = [&] {
      discovery.expires_after(std::chrono::milliseconds(o.discoverMs));
      discovery.async_wait([&](boost::system::error_code ec) {
        if (ec) return;
        resident.discover();
        schedule();
      });
    };
    schedule();
    platform::serviceRunning();
    io.run();
    logLine("stopping");
    server.stop();
    discovery.cancel();
    // The handlers of what was closed run now, ending every connection.
    io.restart();
    io.poll();
  }  // the monitors released, the library terminated and unloaded
  logLine("stopped");
  return code;
}

}  // namespace

const char* serveUsage() {
  return "usage:\n"
         "  zmxserve --config FILE [--listen ADDRESS:PORT] [--discover SEC] [--log FILE]\n"
         "  zmxserve --help\n"
         "Serves the monitors of an export configuration (zmxcheck export's) at\n"
         "http://ADDRESS:PORT/metrics until stopped (SIGTERM, Ctrl-C, the service\n"
         "manager). --listen defaults to 127.0.0.1:9731 ([::1]:9731 for IPv6,\n"
         "0.0.0.0:9731 for every address); --discover lists the {label} nodes anew\n"
         "every SEC seconds (default 60); --log writes the log to FILE instead of\n"
         "standard error. --service: started by the Windows service manager.\n"
         "Exit codes: 0 stopped, 2 library not ready, 3 bad command line or\n"
         "configuration, 4 the address cannot be listened on.\n";
}

bool parseServeOptions(const std::vector<std::string>& args, ServeOptions& o, std::string& error) {
  o = ServeOptions();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
      return true;
    }
    if (a == "--service") {
      o.service = true;
      continue;
    }
    if (a != "--listen" && a != "--config" && a != "--discover" && a != "--log") {
      error = "usage: unknown argument " + a;
      return false;
    }
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      error = "usage: " + a + " needs a value";
      return false;
    }
    const std::string& v = args[++i];
    if (a == "--listen") {
      std::string address;
      unsigned short port;
      if (!parseListen(v, address, port)) {
        error = "usage: --listen takes ADDRESS:PORT (127.0.0.1:9731, [::1]:9731): " + v;
        return false;
      }
      o.listen = v;
    } else if (a == "--config") {
      o.configFile = v;
    } else if (a == "--discover") {
      if (!readWholeSeconds(v, o.discoverMs)) {
        error = "usage: --discover takes whole seconds from 1 to 86400: " + v;
        return false;
      }
    } else {
      o.logFile = v;
    }
  }
  if (o.configFile.empty()) {
    error = "usage: --config FILE is needed";
    return false;
  }
  return true;
}

int runServe(const ServeOptions& options) {
  logTo(options.logFile);
  asio::io_context io(1);
  Running running;
  running.io = &io;
  running.options = &options;
  if (options.service) {
    bool started = false;
    const int code = platform::runService(kServiceName, serve, requestStop, &running, started);
    if (!started) {
      logLine("usage: --service: the process was not started by the service manager");
      return kServeUsage;
    }
    return code;
  }
  platform::watchStopRequests(requestStop, &running);
  return serve(&running);
}
