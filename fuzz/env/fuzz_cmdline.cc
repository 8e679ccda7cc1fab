// The command-line scan on any text, with up to four response files.
//
// Input: the command-line text, then the contents of the files "a", "b", "c"
// and "d", separated by 0x01 bytes. The files are written to a folder of the
// run's own and read from there by the real file service, "@a" naming the
// first; they may name themselves and each other. Every token handed to handleOption is
// checked against a plain model of the token rules, the expansion of
// response files and the bounds on their nesting; the construction is run
// on the same text as the process's command line. AddressSanitizer watches
// the buffers; libFuzzer's time and memory limits catch a scan that does not
// end.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "env/cmdline.h"
#include "env/fake_env_test.h"
#include "platform/platform.h"

namespace {

using Call = Recorder::Call;

const char* const kFileNames[] = {"a", "b", "c", "d"};
// The scan's bounds: nesting depth and files tried (read or not) per top-level scan.
constexpr size_t kMaxNesting = 16;
constexpr int kMaxFilesTried = 256;

std::string commandText;  // what the commandLine service hands out
std::string folder;       // where the files lie, removed at exit

std::string pathOf(const char* name) { return folder + "/" + name; }

// Only the run's own files are read: a name such as /dev/zero must not be.
char* readOwnFile(const char* path, size_t limit, size_t* length) {
  for (const char* name : kFileNames) {
    if (strcmp(path, name) == 0) return platform::systemServices().readFileShared(pathOf(name).c_str(), limit, length);
  }
  return nullptr;
}

void removeFolder() {
  for (const char* name : kFileNames) unlink(pathOf(name).c_str());
  rmdir(folder.c_str());
}

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

struct Model {
  std::vector<std::optional<std::string>> files;  // by index into kFileNames
  std::vector<std::string> open;
  int filesTried = 0;
  bool failed = false;
  std::vector<Call> calls;

  void responseFile(const std::string& name) {
    bool onStack = false;
    for (const std::string& n : open) onStack = onStack || n == name;
    const std::optional<std::string>* contents = nullptr;
    for (size_t i = 0; i < files.size(); ++i) {
      if (name == kFileNames[i] && files[i]) contents = &files[i];
    }
    if (open.size() >= kMaxNesting || filesTried >= kMaxFilesTried || onStack) {
      failed = true;
      return;
    }
    // A file that cannot be read still counts as one tried.
    ++filesTried;
    if (!contents) {
      failed = true;
      return;
    }
    std::string text = **contents;
    for (char& c : text) {
      if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    }
    open.push_back(name);
    scan(text);
    open.pop_back();
  }

  void scan(std::string text) {
    text = text.substr(0, text.find('\0'));
    size_t i = 0;
    while (i < text.size()) {
      if (isWhiteSpace(text[i])) {
        ++i;
        continue;
      }
      char kind = text[i] == '-' || text[i] == '/' ? '-' : text[i] == '@' ? '@' : ' ';
      if (kind != ' ') ++i;
      std::string token;
      bool quoted = false;
      for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"' && quoted && i + 1 < text.size() && text[i + 1] == '"') {
          token += '"';
          ++i;
        } else if (c == '"') {
          quoted = !quoted;
        } else if (!quoted && (isWhiteSpace(c) || (kind == '-' && (c == '-' || c == '/')))) {
          break;
        } else {
          token += c;
        }
      }
      if (kind == '@') {
        responseFile(token);
      } else if (kind == ' ') {
        calls.emplace_back("", token);
      } else if (size_t colon = token.find(':'); colon == std::string::npos) {
        calls.emplace_back(token, std::nullopt);
      } else {
        calls.emplace_back(token.substr(0, colon), token.substr(colon + 1));
      }
    }
  }
};

// What the construction keeps as argText: the text behind the program name.
std::string afterProgramName(const std::string& line) {
  if (!line.empty() && line[0] == '"') {
    size_t close = line.find('"', 1);
    return close == std::string::npos ? std::string() : line.substr(close + 1);
  }
  size_t blank = line.find(' ');
  return blank == std::string::npos ? std::string() : line.substr(blank);
}

std::vector<std::string> split(const std::string& input) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = input.find('\x01', start);
    parts.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

void check(bool ok, const char* what) {
  if (ok) return;
  fprintf(stderr, "fuzz_cmdline: %s\n", what);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char made[] = "/tmp/fuzz_cmdline.XXXXXX";
  if (!mkdtemp(made)) abort();
  folder = made;
  atexit(removeFolder);
  platform::Services& os = platform::services();
  os.readFileShared = readOwnFile;
  os.commandLine = [] { return strdup(commandText.c_str()); };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts = split(std::string(reinterpret_cast<const char*>(data), size));

  Model model;
  for (size_t i = 0; i < 4; ++i) {
    const std::string path = pathOf(kFileNames[i]);
    unlink(path.c_str());
    if (i + 1 >= parts.size()) {
      model.files.emplace_back(std::nullopt);
      continue;
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    fwrite(parts[i + 1].data(), 1, parts[i + 1].size(), f);
    fclose(f);
    model.files.emplace_back(parts[i + 1]);
  }

  const std::string text = parts[0].substr(0, parts[0].find('\0'));
  Recorder scan;
  scan.parse(text.c_str());
  model.scan(text);
  check(scan.calls == model.calls, "tokens differ from the model");
  check(scan.responseFileFailed == (model.failed ? 1 : 0), "responseFileFailed differs from the model");

  // The whole construction, this text being the process's command line.
  commandText = text;
  CmdLine env(true);
  check(env.argText && afterProgramName(text) == static_cast<const char*>(env.argText), "argText differs");
  check(env.logDir && env.rootDir && env.tempDataDir && env.prodDataDir, "a directory is missing");
  char path[260] = {};
  logDirPath(path, parts.back().c_str());
  check(strlen(path) < sizeof path, "log path unterminated");
  return 0;
}
