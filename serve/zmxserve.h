// zmxserve: the monitors of an export configuration served over HTTP by
// one resident process, in the foreground or as a Windows service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Exit codes: 0 stopped when asked; 2 the library not ready; 3 a bad
// command line or configuration; 4 the address cannot be listened on.
constexpr int kServeStopped = 0, kServeNotReady = 2, kServeUsage = 3, kServeNoListen = 4;

// Loopback only: the exposition names the machine's disks, interfaces and
// services, and the exporter has no authentication of its own.
constexpr const char* kDefaultListen = "127.0.0.1:9731";

struct ServeOptions {
  bool help = false;
  bool service = false;  // started by the Windows service manager
  std::string listen = kDefaultListen;
  std::string configFile;
  std::string logFile;  // empty: standard error
  uint32_t discoverMs = 60000;
};

bool parseServeOptions(const std::vector<std::string>& args, ServeOptions& options, std::string& error);
const char* serveUsage();
// Runs until asked to stop; the exit code.
int runServe(const ServeOptions& options);
