// zmxmondm: a call interface for scripts to the agent's resource monitors.
//
// The rule of this file: every trace record of the tool names it as
// "..\com\zmxmondm" with the line of its call site, so every trace call of
// the tool is made here, and this file holds only code that traces. Code
// without trace calls lives elsewhere (the usage text and the banner in
// usage.cc, the time text in timetext.cc, the value text in valuetext.cc).
// Support staff, and the end-to-end trace tests, find a record's call site
// from its literal text: keep every trace literal unique in this file and
// on the line of its call.
#include "com/zmxmondm.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "com/programstate.h"
#include "com/timetext.h"
#include "com/usage.h"
#include "com/valuetext.h"
#include "diag/settings.h"
#include "monapi/records.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "platform/stdout.h"
#include "text/ascii.h"

namespace {

const char kSource[] = "..\\com\\zmxmondm";

void trace(int line, const char* text) {
  if (state.traceEnabled) state.traceLog.trace(kSource, line, text);
}
#define TRACE(text) trace(__LINE__, (text))
// Formats into message and traces it; the formatting is skipped entirely
// while tracing is off.
#define TRACEF(...)               \
  do {                            \
    if (state.traceEnabled) {     \
      formatMessage(__VA_ARGS__); \
      TRACE(state.message);       \
    }                             \
  } while (0)

// One line of a node: made in full first, then printed and traced from the
// line of the call that made it. All lines of a node are made before any is
// printed, so memory that runs out meanwhile prints no half node.
struct NodeLine {
  int line = 0;
  Str text;
  void make(int atLine, const char* label, const char* value) {
    line = atLine;
    text.assign(label);
    text.append(value);
  }
  void emit() const {
    platform::printLine(text.text());
    trace(line, text.text());
  }
};

// The path block of the operation, dumped into the trace. Without memory
// for it the run ends: a null block must not reach the library.
int32_t buildBlock() {
  state.pathBlock = state.path->buildPathBuffer();
  if (!state.pathBlock) {
    TRACE("Could not allocate the path block");
    return kExitNoMemory;
  }
  if (state.traceEnabled) {
    state.scratch.assign("Built path=");
    state.scratch.append(state.path->getPrintable());
    TRACE(state.scratch.text());
    logBytes(pathBufferBytes(state.pathBlock), static_cast<int32_t>(pathBufferLength(state.pathBlock)));
  }
  return kExitOk;
}

// The handle of the monitor and its metadata; a run without either ends,
// and the exit path gives back whatever of them the library handed out.
int32_t openMonitor() {
  state.handle = state.monApi->GetHandle(state.pathBlock);
  logHandle(state.handle);
  if (!state.handle || handleinfo::rc(state.handle) != 0) return kExitNoHandle;

  state.metaData = state.monApi->GetMetaData(handleinfo::handle(state.handle));
  logMetaData(state.metaData);
  if (!state.metaData || metadata::rc(state.metaData) != 0) return kExitNoMetaData;
  return kExitOk;
}

// Asks for the value until the library has one, into state.output. While it
// has none, sleeps for the data rate (at most kMaxWaitMs, kFallbackWaitMs
// when it gives none) and asks again, until kWaitBoundMs are slept.
void waitForValue() {
  const int32_t rate = metadata::dataRate(state.metaData);
  const int32_t wait = rate > kMaxWaitMs ? kMaxWaitMs : rate > 0 ? rate : kFallbackWaitMs;
  for (int32_t waited = 0; waited < kWaitBoundMs; waited += wait) {
    if (state.dataPoint) state.monApi->FreeData(state.dataPoint);
    state.dataPoint = state.monApi->GetData(handleinfo::handle(state.handle));
    logDataPoint(state.dataPoint);

    const DataPoint* d = state.dataPoint;
    if (!d || datapoint::rc(d) != 0) {
      TRACEF("Received an invalid datapoint, so sleeping for %d milliseconds to retry.", wait);
    } else if (valueText(d, state.compUnicodeSelected, state.utf8Selected, state.output)) {
      return;
    } else {
      // A valid record without a value is waited on as an invalid one, so
      // that such a library cannot keep the loop going without bound.
      TRACEF("Received a datapoint without a value, so sleeping for %d milliseconds to retry.", wait);
    }
    platform::sleepMs(static_cast<uint32_t>(wait));
  }
}

// The metadata, the last datapoint and the handle go back to the library.
void closeMonitor() {
  TRACE("Freeing the metadata");
  state.monApi->FreeMetaData(state.metaData);
  state.metaData = nullptr;
  TRACE("Freeing datapoint");
  state.monApi->FreeData(state.dataPoint);
  state.dataPoint = nullptr;
  TRACEF("Freeing handle=0x%08X", handleinfo::handle(state.handle));
  state.monApi->ReleaseHandle(state.handle);
  state.handle = nullptr;
}

// The texts and lines of a node in the local code page, kept from node to
// node so that their buffers are reused.
struct NodeTexts {
  Str guiName, guiLocale, symbolicName;
  NodeLine lines[5];
};

// The six lines of one node, printed in full and traced; false, with
// nothing printed, when memory ran out while they were made.
bool printNode(int32_t index, const unsigned char* entry, NodeTexts& texts) {
  // The locale is a text within its six bytes; one that fills them has
  // no terminator there.
  char locale[nodeentry::kGuiLocaleSize + 1] = {};
  std::memcpy(locale, entry + nodeentry::kGuiLocale, nodeentry::kGuiLocaleSize);
  texts.guiLocale.assign(locale);
  texts.guiName.assign(nodeentry::guiName(entry));
  texts.symbolicName.assign(nodeentry::symbolicName(entry));
  // A name is the library's to choose and may come from anyone (a process
  // names itself): a line feed or carriage return in it would start a line
  // of its own, a forged node, in the reader's six-line form.
  for (Str* text : {&texts.guiLocale, &texts.guiName, &texts.symbolicName}) {
    text->fromCompUnicode();
    text->replaceControls();
  }
  const char* dataTypeName = "INVALID_NODEDATA";
  if (nodeentry::dataType(entry) == nodeentry::kDouble) dataTypeName = "DOUBLE_NODEDATA";
  if (nodeentry::dataType(entry) == nodeentry::kString) dataTypeName = "STRING_NODEDATA";

  texts.lines[0].make(__LINE__, "\t        - GUI Name      = ", texts.guiName.text());
  texts.lines[1].make(__LINE__, "\t        - GUI Locale    = ", texts.guiLocale.text());
  texts.lines[2].make(__LINE__, "\t        - Symbolic Name = ", texts.symbolicName.text());
  texts.lines[3].make(__LINE__, "\t        - isLeaf        = ", nodeentry::isLeaf(entry) ? "TRUE" : "FALSE");
  texts.lines[4].make(__LINE__, "\t        - NodeData Type = ", dataTypeName);
  if (platform::memoryRanOut()) return false;

  formatMessage("\tNode %d", index);
  platform::printLine(state.message);
  TRACE(state.message);
  for (const NodeLine& line : texts.lines) line.emit();
  return true;
}

// The members of one -path group, argv[i] onwards, added to the path in
// the encoding chosen; i ends on the argument after the group. Members run
// up to the next argument that begins with '-', which the walk then takes
// as an option; empty ones are skipped.
int32_t takePathGroup(int argc, char** argv, int& i) {
  if (!state.asciiSelected && !state.compUnicodeSelected && !state.utf8Selected) {
    TRACE("One of -ascii, -CompUnicode or -UTF8 must be specified before -path");
    return kExitPathFirst;
  }
  for (; i < argc && argv[i] && argv[i][0] != '-'; ++i) {
    const char* member = argv[i];
    if (member[0] == 0) continue;
    if (state.compUnicodeSelected) {
      state.path->addCompUnicodeMember(member);
    } else if (state.asciiSelected) {
      state.path->addASCIIMember(member);
    } else if (state.utf8Selected) {
      state.path->addUTF8Member(member);
    } else {
      return kExitNoEncoding;
    }
  }
  return kExitOk;
}

// Prints the result of the run, or nothing when memory ran out, and gives
// the code the run ends with.
int32_t writeResult(int32_t rc) {
  // Memory that ran out anywhere (a text that kept its old contents, a path
  // without one of its members) leaves no result worth printing.
  const bool noMemory = platform::memoryRanOut();
  if (noMemory && rc != kExitNoMemory) {
    TRACE("Memory could not be had");
    rc = kExitNoMemory;
  }
  // Standard output is buffered (platform::printText): flushed here, so that
  // the exit code can say whether it was written, and again after the static
  // objects are destroyed, which may still write a record.
  if (!noMemory && rc == kExitUsage) {
    platform::printText(usageText());
  } else if (!noMemory && state.output.length() > 0) {
    // A CompUnicode value is binary: its groups may hold the byte 0x0A,
    // which text output would turn into CR LF.
    if (state.compUnicodeSelected) {
      platform::printBinary(state.output.text(), state.output.length());
    } else {
      platform::printText(state.output.text());
    }
  }
  platform::flushStdout();
  if (platform::stdoutFailed() && (rc == kExitOk || rc == kExitUsage)) rc = kExitNoStdout;
  return rc;
}

}  // namespace

void exitProgram(int32_t rc) {
  // Once the result is out, its code stands. Memory that runs out in a
  // record of the teardown below is noted, or throws from the C++ library
  // and brings main here again: the teardown is then finished with that
  // code, not with -1 after a result that was printed whole.
  static bool resultOut = false;
  static int32_t code = 0;
  if (!resultOut) {
    code = writeResult(rc);
    resultOut = true;
  }
  rc = code;

  delete state.path;
  state.path = nullptr;
  if (state.pathBlock) freePathBuffer(state.pathBlock);
  state.pathBlock = nullptr;
  if (state.monApi) {
    if (state.metaData) state.monApi->FreeMetaData(state.metaData);
    if (state.dataPoint) state.monApi->FreeData(state.dataPoint);
    if (state.handle) state.monApi->ReleaseHandle(state.handle);
  }
  state.metaData = nullptr;
  state.dataPoint = nullptr;
  state.handle = nullptr;

  TRACE("Freeing our ZMXMonAPIDLL wrapper");
  delete state.monApi;
  state.monApi = nullptr;
  TRACEF("ZMXMONDM.EXE exiting with RC=%d", rc);
  platform::flushStdout();
  std::exit(rc);
}

// A second model of this walk, written apart from it, is in
// fuzz/com/fuzz_options.cc: an option added or changed here is added there
// too, or its seed corpus fails under ctest (fuzz_options_corpus).
int32_t walkOptions(int argc, char** argv) {
  for (int i = 1; i < argc && argv[i];) {
    const char* arg = argv[i++];
    if (ascii::equalsIgnoringCase(arg, "-help")) {
      return kExitUsage;
    } else if (ascii::equalsIgnoringCase(arg, "-ASCII")) {
      state.asciiSelected = 1;
    } else if (ascii::equalsIgnoringCase(arg, "-COMPUNICODE")) {
      state.compUnicodeSelected = 1;
    } else if (ascii::equalsIgnoringCase(arg, "-UTF8")) {
      state.utf8Selected = 1;
    } else if (ascii::equalsIgnoringCase(arg, "-data")) {
      state.dataRequested = 1;
    } else if (ascii::equalsIgnoringCase(arg, "-list")) {
      state.listRequested = 1;
    } else if (ascii::equalsIgnoringCase(arg, "-path")) {
      const int32_t rc = takePathGroup(argc, argv, i);
      if (rc != kExitOk) return rc;
    } else {
      TRACEF("Unhandled command line parameter of '%s'", arg);
    }
    if (state.asciiSelected + state.compUnicodeSelected + state.utf8Selected > 1) {
      TRACE("Only one of -ascii, -CompUnicode or -UTF8 may be specified");
      return kExitTwoEncodings;
    }
  }
  return kExitOk;
}

namespace {

// The run up to its exit path; returns the code the run ends with.
int32_t run(int argc, char** argv) {
  // Memory that ran out while the static objects were built (the log
  // directory, the path) ends the run before any file is looked at.
  if (platform::memoryRanOut()) return kExitNoMemory;

  // The debug settings first, so that every later step can trace.
  state.traceEnabled = applyDebugSettings(state.traceLog);

  // Local times follow the process's time zone.
  platform::services().initTimeZone();
  TRACE(ZMX_BANNER);  // on one line, as every record is

  state.monApi = new (std::nothrow) ZMXMonAPIDLL("zmxmonap");
  if (!state.monApi) {
    TRACE("Could not create our MONAPI interface!");
    return kExitNoMemory;
  }
  if (!state.monApi->isReady()) {
    TRACE("Did not succesfully create our MONAPI interface!");
    return kExitNotReady;
  }
  TRACE("ZMXMonAPIDLL wrapper created");

  // No argument at all asks for the usage text.
  if (argc <= 1) return kExitUsage;

  // The options, with the path members in the chosen encoding.
  const int32_t rc = walkOptions(argc, argv);
  if (rc != kExitOk) return rc;

  // One operation: -data wins over -list; with neither the run ends with 0.
  if (state.dataRequested) return getData();
  if (state.listRequested) return getNodeList();
  return kExitOk;
}

}  // namespace

int zmxmondmMain(int argc, char** argv) { exitProgram(run(argc, argv)); }

int32_t getData() {
  if (state.path->getMemberCount() == 0) {
    TRACE("A path with at least one member must be specified");
    return kExitEmptyPath;
  }
  int32_t rc = buildBlock();
  if (rc == kExitOk) rc = openMonitor();
  if (rc != kExitOk) return rc;
  waitForValue();
  closeMonitor();
  return kExitOk;
}

int32_t getNodeList() {
  if (state.path->getMemberCount() == 0) {
    TRACE("getNodeList() called with a root path");
  } else {
    TRACEF("getNodeList() call with path=%s", state.path->getPrintable());
  }
  const int32_t rc = buildBlock();
  if (rc != kExitOk) return rc;
  NodeList* nodeList = state.monApi->GetNodeList(state.pathBlock);
  if (nodeList) {
    logNodeList(nodeList);
    state.monApi->FreeNodeList(nodeList);
  }
  return kExitOk;
}

void logNodeList(const NodeList* nodeList) {
  if (!nodeList) {
    TRACE("Received a NULL NodeList");
    return;
  }
  if (nodelist::rc(nodeList) != 0) {
    TRACE("Received an invalid NodeList");
    return;
  }
  const int32_t members = nodelist::members(nodeList);
  TRACEF("Received a valid NodeList with members=%d", members);

  // The library's offsets are trusted as they come, with one exception: an
  // entryLength shorter than an entry's fixed bytes (0 or negative among
  // them) would step onto the same entry again or backwards, so the walk
  // ends there. The count is kept wide: members may be INT32_MAX.
  NodeTexts texts;
  const unsigned char* entry = nodelist::firstEntry(nodeList);
  for (int64_t i = 1; i <= members; ++i) {
    if (i > 1) {
      const int32_t step = static_cast<int32_t>(nodeentry::entryLength(entry));
      if (step < static_cast<int32_t>(nodeentry::kFixedSize)) break;
      entry += step;
    }
    // The list still goes back to the library; the exit path then ends the
    // run with the code for memory.
    if (!printNode(static_cast<int32_t>(i), entry, texts)) return;
  }
}

void logHandle(const HandleInfo* h) {
  if (!state.traceEnabled) return;
  if (!h) {
    TRACE("Received a NULL Handle");
  } else if (handleinfo::rc(h) != 0) {
    TRACEF("Received an invalid handle, rc=0x%08X", static_cast<uint32_t>(handleinfo::rc(h)));
  } else {
    TRACEF("Received handle=0x%08X", handleinfo::handle(h));
  }
}

void logMetaData(const MetaData* m) {
  if (!state.traceEnabled) return;
  if (!m) {
    TRACE("Received NULL MetaData");
  } else if (metadata::rc(m) != 0) {
    TRACE("Received invalid MetaData");
  } else {
    TRACEF("Received valid metadata with dataRate=%d", metadata::dataRate(m));
  }
}

void logDataPoint(const DataPoint* d) {
  if (!state.traceEnabled) return;
  if (!d) {
    TRACE("Received NULL Data");
    return;
  }
  if (datapoint::rc(d) != 0) {
    TRACE("Received an invalid datapoint");
    return;
  }
  TRACE("Received a valid datapoint");
  if (datapoint::flags(d) & datapoint::kNumericFlag) TRACEF("\tNumeric data=%0.2f", datapoint::numeric(d));
  if (datapoint::flags(d) & datapoint::kStringFlag) {
    Str value(datapoint::string(d));
    value.fromCompUnicode();
    TRACEF("\tString data=%s", value.text());
  }
  TRACEF("\tTimestamp= %s", asctime24(datapoint::timestamp(d)).c_str());
}

void logBytes(const unsigned char* bytes, int32_t length) {
  if (!state.traceEnabled) return;
  TRACEF("Data length=%d", length);
  if (length <= 0 || !bytes) {
    TRACE("logBytes() was passed 0 data");
    return;
  }
  state.scratch.assign("   [ ");
  for (int column = 0; column < 12; ++column) {
    formatMessage("0x%02X ", column);
    state.scratch.append(state.message);
  }
  state.scratch.append("]");
  TRACE(state.scratch.text());
  for (int32_t start = 0; start < length; start += 12) {
    state.scratch.assign("     ");
    for (int32_t i = start; i < length && i < start + 12; ++i) {
      formatMessage("0x%02X ", bytes[i]);
      state.scratch.append(state.message);
    }
    TRACE(state.scratch.text());
  }
}
