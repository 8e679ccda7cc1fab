// The scan of a command-line text: options ('-' or '/', a value after ':'),
// response files ('@') and plain tokens.
#include <cstdlib>
#include <cstring>

#include "env/cmdline.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "text/ascii.h"

namespace {

// Response files may name each other or themselves. A file whose name is
// already being expanded is refused, the nesting is bounded (other
// spellings of one path are not recognised as the same file), and so is the
// number of files one scan tries to open, read or not (two files that each
// name the next twice would otherwise double the work at every level, and a
// file of names that do not exist costs a failed open each). A refused file
// counts as one that failed to open.
constexpr int kMaxNesting = 16;
constexpr int kMaxFilesTried = 256;
// A response file holds options, not data: one larger than 1 MiB (or a
// device such as /dev/zero) counts as one that cannot be read, so a scan
// holds at most the nesting depth times that in memory.
constexpr size_t kMaxResponseFileSize = 1024 * 1024;

// Copies the token that starts at p into token, without its quotes (a
// doubled quote inside quotes gives one), and returns where it ended. The
// character that ends a token is left for the next one: a '-' or '/' that
// ends an option begins the next option.
const char* scanToken(const char* p, bool option, char* token) {
  size_t length = 0;
  bool quoted = false;
  while (*p != 0) {
    if (*p == '"') {
      if (quoted && p[1] == '"') {
        token[length++] = '"';
        p += 2;
      } else {
        quoted = !quoted;
        ++p;
      }
      continue;
    }
    if (!quoted && (ascii::isSpace(*p) || (option && (*p == '-' || *p == '/')))) break;
    token[length++] = *p++;
  }
  token[length] = 0;
  return p;
}

}  // namespace

struct CmdLine::ScanState {
  // Names of the files being expanded, outermost first. They point into the
  // token buffers of the enclosing scans, which live until those return.
  const char* open[kMaxNesting];
  int depth = 0;
  int filesTried = 0;
};

void CmdLine::parse(const char* text) {
  ScanState state;
  parseNested(text, state);
}

void CmdLine::parseNested(const char* text, ScanState& state) {
  if (!text) return;
  // A token is never longer than the text: quotes are dropped and a doubled
  // quote gives one. Its length is not held in 16 bits, so a token of more
  // than 65,535 characters stays whole.
  char* token = static_cast<char*>(platform::allocate(strlen(text) + 1));
  if (!token) return;

  const char* p = text;
  while (*p != 0) {
    if (ascii::isSpace(*p)) {
      ++p;
      continue;
    }
    enum { kPlain, kOption, kResponseFile } kind = kPlain;
    if (*p == '-' || *p == '/') {
      kind = kOption;
      ++p;
    } else if (*p == '@') {
      kind = kResponseFile;
      ++p;
    }

    p = scanToken(p, kind == kOption, token);
    switch (kind) {
      case kOption: {
        char* colon = strchr(token, ':');
        if (colon) *colon = 0;
        handleOption(token, colon ? colon + 1 : nullptr);
        break;
      }
      case kResponseFile:
        readResponseFile(token, state);
        break;
      case kPlain:
        handleOption("", token);
        break;
    }
  }
  free(token);
}

void CmdLine::readResponseFile(const char* name, ScanState& state) {
  bool refused = state.depth >= kMaxNesting || state.filesTried >= kMaxFilesTried;
  for (int i = 0; !refused && i < state.depth; ++i) refused = strcmp(state.open[i], name) == 0;
  if (refused) {
    responseFileFailed = 1;
    return;
  }

  ++state.filesTried;
  size_t size = 0;
  char* contents = platform::services().readFileShared(name, kMaxResponseFileSize, &size);
  if (!contents) {
    responseFileFailed = 1;
    return;
  }
  // Line structure does not matter in a response file. A zero byte ends its
  // text.
  for (size_t i = 0; i < size; ++i) {
    if (contents[i] == '\t' || contents[i] == '\r' || contents[i] == '\n') contents[i] = ' ';
  }
  state.open[state.depth++] = name;
  parseNested(contents, state);
  --state.depth;
  free(contents);
}
