#include "com/programstate.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "env/cmdline.h"
#include "platform/memory.h"

namespace {
// Built before main: a refusal is noted, and main ends the run with the code
// for memory before anything else happens.
MonPath* newPath() {
  MonPath* path = new (std::nothrow) MonPath();
  if (!path) platform::noteNoMemory();
  return path;
}

// Zero-fills the log path and builds it; runs before the trace log is made.
const char* buildTraceLogPath(char* buffer) {
  std::memset(buffer, 0, platform::kPathSize);
  return logDirPath(buffer, "zmxmonit.log");
}
}  // namespace

ProgramState::ProgramState()
    : traceEnabled(0),
      traceLogPath{},
      traceLog(buildTraceLogPath(traceLogPath), false, false),
      scratch(nullptr),
      path(newPath()),
      output(nullptr),
      monApi(nullptr),
      pathBlock(nullptr),
      handle(nullptr),
      metaData(nullptr),
      dataPoint(nullptr),
      utf8Selected(0),
      asciiSelected(0),
      compUnicodeSelected(0),
      dataRequested(0),
      listRequested(0),
      message{} {}

// The exit path releases the path, the block, the records and the wrapper;
// whatever a test leaves behind goes here.
ProgramState::~ProgramState() {
  delete path;
  path = nullptr;
  if (pathBlock) freePathBuffer(pathBlock);
  pathBlock = nullptr;
}

ProgramState state;

int formatMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(state.message, kMessageSize, format, args);
  va_end(args);
  // Some C runtimes return -1 and leave the buffer unterminated when the
  // text is cut; terminate and count what is there either way.
  state.message[kMessageSize - 1] = 0;
  if (n < 0 || n >= static_cast<int>(kMessageSize)) n = static_cast<int>(std::strlen(state.message));
  return n;
}
