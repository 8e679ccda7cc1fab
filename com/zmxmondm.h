// The command-line tool: its entry, the two operations, the trace reports
// and the common exit path.
#pragma once

#include <cstdint>

struct DataPoint;
struct HandleInfo;
struct MetaData;
struct NodeList;

// Exit codes. The process status carries them as 32-bit two's complement
// values (-99 is 0xFFFFFF9D).
enum ExitCode : int32_t {
  kExitOk = 0,
  kExitNoMemory = -1,      // an allocation failed, anywhere in the run
  kExitNotReady = -2,      // library not loaded, an entry point missing, or Init failed
  kExitPathFirst = -3,     // -path before any encoding option
  kExitNoEncoding = -4,    // a member while no encoding was chosen (guard)
  kExitTwoEncodings = -5,  // more than one encoding option
  kExitEmptyPath = -6,     // -data with a path without members
  kExitNoHandle = -7,      // no handle, or an invalid one
  kExitNoMetaData = -8,    // no metadata, or invalid metadata
  kExitNoStdout = -9,      // standard output could not be written (instead of 0 or -99)
  kExitUsage = -99,        // the usage text was printed
};

// Longest single wait of the retry loop, and the sleeping time after which
// it gives up.
constexpr int32_t kMaxWaitMs = 15000;
constexpr int32_t kWaitBoundMs = 60000;
// The wait used when the library's data rate gives none (0 or less), so
// that a library without a data rate is still asked for at most a minute.
constexpr int32_t kFallbackWaitMs = 1000;

// The exit path: prints the result, gives back what the library handed
// out, unloads it and ends the process with rc.
[[noreturn]] void exitProgram(int32_t rc);
// The whole run; leaves through exitProgram.
[[noreturn]] int zmxmondmMain(int argc, char** argv);
// Walks the options into ProgramState and the path; returns 0 to go on, or
// the code the run ends with (-99, -3, -4, -5).
int32_t walkOptions(int argc, char** argv);

// The two operations; each returns 0 or the code the run ends with (-data:
// -1, -6, -7, -8; -list: -1). The value of -data is left in state.output.
int32_t getData();
int32_t getNodeList();
void logNodeList(const NodeList* nodeList);

void logHandle(const HandleInfo* handle);
void logMetaData(const MetaData* metaData);
void logDataPoint(const DataPoint* dataPoint);
void logBytes(const unsigned char* bytes, int32_t length);
