// ProgramState: the tool's one global record, built before main and torn
// down at process end.
#pragma once

#include <cstdint>

#include "diag/ras.h"
#include "monapi/monpath.h"
#include "monapi/zmxmonapdll.h"
#include "platform/pathsize.h"
#include "text/str.h"

constexpr size_t kMessageSize = 256;  // one formatted line: 255 characters and the terminator

struct ProgramState {
  ProgramState();
  ~ProgramState();

  // Members are built in declaration order: the log path and the trace log
  // first (finding the log directory reads the registry, scans the command
  // line and sets the user's locale), then scratch, the path and output.
  int32_t traceEnabled;
  char traceLogPath[platform::kPathSize];
  RAS traceLog;
  Str scratch;
  MonPath* path;
  Str output;

  ZMXMonAPIDLL* monApi;
  PathBuffer* pathBlock;
  HandleInfo* handle;
  MetaData* metaData;
  DataPoint* dataPoint;
  int32_t utf8Selected;
  int32_t asciiSelected;
  int32_t compUnicodeSelected;
  int32_t dataRequested;
  int32_t listRequested;
  char message[kMessageSize];
};

extern ProgramState state;

// Formats into state.message, never past its 256 bytes; a line that does
// not fit is cut. Returns the characters written. Behaves the same whether
// the C runtime's vsnprintf returns the full length or -1 on truncation.
int formatMessage(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
