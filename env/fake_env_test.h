// What the tests of CmdLine (unit tests and the fuzz harness) put around it.
//
// FakeEnv: a stand-in for the operating system under CmdLine: the command
// line, the executable and current directories, the installation key, global
// atoms, DBCS lead bytes and response files are what the test puts here.
// Installed into platform::services() for the fixture's lifetime.
//
// Recorder: a CmdLine that keeps every option its scan hands on.
#pragma once

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "env/cmdline.h"
#include "platform/platform.h"
#include "tests/support/test.h"

struct FakeEnv {
  std::optional<std::string> commandLine = std::string("prog.exe");
  std::optional<std::string> modulePath = std::string("C:\\agent\\bin\\prog.exe");
  std::optional<std::string> currentDir = std::string("C:\\work");
  std::map<std::string, std::string> registry;  // value of the installation key -> REG_SZ text
  std::map<uint16_t, std::string> atoms;
  std::map<std::string, std::string> files;
  std::set<unsigned char> leadBytes;
  std::vector<std::string> filesRead;  // names handed to readFileShared, in order

  FakeEnv() {
    active() = this;
    platform::Services& os = platform::services();
    os.commandLine = [] { return active()->commandLine ? strdup(active()->commandLine->c_str()) : nullptr; };
    os.moduleFileName = [](char* buffer, size_t size) { return fill(active()->modulePath, buffer, size); };
    os.currentDirectory = [](char* buffer, size_t size) { return fill(active()->currentDir, buffer, size); };
    os.globalAtomName = [](uint16_t atom, char* buffer, size_t size) {
      auto it = active()->atoms.find(atom);
      return fill(it == active()->atoms.end() ? std::nullopt : std::optional(it->second), buffer, size);
    };
    os.isDbcsLeadByte = [](unsigned char byte) { return active()->leadBytes.count(byte) != 0; };
    os.readRegistryString = [](const char* key, const char* value, char* buffer, size_t size) {
      auto it = active()->registry.find(value);
      bool present = strcmp(key, kInstallKey) == 0 && it != active()->registry.end();
      return fill(present ? std::optional(it->second) : std::nullopt, buffer, size);
    };
    os.readFileShared = [](const char* path, size_t limit, size_t* length) -> char* {
      active()->filesRead.push_back(path);
      auto it = active()->files.find(path);
      return it == active()->files.end() ? nullptr : zmxtest::fileText(it->second, limit, length);
    };
  }
  ~FakeEnv() { active() = nullptr; }
  FakeEnv(const FakeEnv&) = delete;
  FakeEnv& operator=(const FakeEnv&) = delete;

 private:
  static FakeEnv*& active() {
    static FakeEnv* fake = nullptr;
    return fake;
  }
  // As the platform answers: false when absent or when it does not fit.
  static bool fill(const std::optional<std::string>& text, char* buffer, size_t size) {
    if (size) buffer[0] = 0;
    if (!text || text->size() >= size) return false;
    memcpy(buffer, text->c_str(), text->size() + 1);
    return true;
  }

  zmxtest::ScopedServices saved_;  // the table comes back after the fake
};

class Recorder : public CmdLine {
 public:
  using Call = std::pair<std::string, std::optional<std::string>>;  // name, value if any

  Recorder() : CmdLine(false) {}
  void handleOption(const char* name, const char* value) override {
    calls.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  // The calls as the tables write them: "N=v", "N" without a value, "=v"
  // for a word that is no option.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.second ? c.first + "=" + *c.second : c.first);
    return out;
  }

  std::vector<Call> calls;
};

// A text field for comparisons: "(none)" stands for a missing text.
inline std::string textOf(const char* text) { return text ? std::string(text) : std::string("(none)"); }
