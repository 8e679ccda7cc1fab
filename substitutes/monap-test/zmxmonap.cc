// The scenario-driven zmxmonap: the eleven entry points of the monitor API
// library, answering from the scenario file named by ZMXMONAP_SCENARIO and
// writing every call to the journal file named by ZMXMONAP_JOURNAL. Built
// once whole and once without each entry point (ZMXMONAP_WITHOUT_<name>).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "monapi/zmxmonap.h"
#include "substitutes/monap-test/ledger.h"
#include "substitutes/monap-test/scenario.h"
#include "tests/support/test.h"

// Prefix that turns a Unix path into one this build's C runtime opens: on
// Windows builds under Wine, the drive that maps the Unix root.
#ifndef ZMXMONAP_UNIX_ROOT
#define ZMXMONAP_UNIX_ROOT ""
#endif

#ifdef ZMXMONAP_WITH_DEPENDENCY
// From the second library this variant imports (dependency.cc).
extern "C" __declspec(dllimport) const char* ZMX_CALL zmxapdepOrigin();
#endif

namespace {

// A PathBuffer longer than this is not dumped: its length field is taken
// to be wrong.
constexpr uint32_t kLongestPath = 1u << 20;

struct State {
  bool loaded = false;
  std::string fault;  // why the scenario cannot be used; empty when fine
  monap::Scenario scenario;
  monap::Ledger ledger;
};

State& state() {
  static State s;
  return s;
}

std::string hostPath(const char* path) {
  std::string p = path;
  if (!p.empty() && p[0] == '/') p = ZMXMONAP_UNIX_ROOT + p;
  return p;
}

void journal(const std::string& line) {
  const char* path = std::getenv("ZMXMONAP_JOURNAL");
  if (!path || !*path) return;
  // Opened and closed per line, so the journal is complete even when the
  // caller crashes right after a call.
  FILE* f = std::fopen(hostPath(path).c_str(), "ab");
  if (!f) return;
  std::fputs(line.c_str(), f);
  std::fputc('\n', f);
  std::fclose(f);
}

// Reads the scenario anew and forgets every record handed out before.
void load() {
  State& s = state();
  s.ledger.clear();
  s.scenario = monap::Scenario();
  s.fault.clear();
  s.loaded = true;
  const char* path = std::getenv("ZMXMONAP_SCENARIO");
  if (!path || !*path) return;
  FILE* f = std::fopen(hostPath(path).c_str(), "rb");
  if (!f) {
    s.fault = std::string("cannot read ") + path;
    return;
  }
  std::string text;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  std::fclose(f);
  std::string error;
  if (!monap::parseScenario(text, &s.scenario, &error)) {
    s.scenario = monap::Scenario();
    s.fault = error;
  }
}

State& current() {
  if (!state().loaded) load();
  return state();
}

std::string hex32(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
  return text;
}

std::string pathText(const void* block) {
  if (!block) return "path=null";
  const unsigned char* bytes = static_cast<const unsigned char*>(block);
  // The block begins with its own length, 32 bits little-endian.
  uint32_t length = 0;
  for (int i = 3; i >= 0; --i) length = length << 8 | bytes[i];
  bool plausible = length >= 4 && length <= kLongestPath;
  uint32_t shown = plausible ? length : 4;
  std::string text = "path=" + zmxtest::hex(bytes, shown);
  if (!plausible) text += " bad-length";
  return text;
}

// Hands out the next answer of a sequence and journals the call.
void* answer(const std::string& call, monap::Sequence& sequence, monap::RecordKind kind) {
  State& s = current();
  const monap::Answer* next = sequence.take();
  if (!next || next->null) {
    journal(call + " -> null");
    return nullptr;
  }
  uint32_t id = 0;
  void* record = s.ledger.handOut(kind, next->bytes, &id);
  journal(call + (record ? " -> #" + std::to_string(id) : " -> null no-memory"));
  return record;
}

int32_t release(const char* name, monap::RecordKind kind, const void* record) {
  std::string what = current().ledger.takeBack(kind, record);
  journal(std::string(name) + " " + what + " -> 0");
  return 0;
}

}  // namespace

#ifndef ZMXMONAP_WITHOUT_ZMXMonAPIInit
ZMX_EXPORT int32_t ZMX_CALL ZMXMonAPIInit() {
  // The answer when the scenario cannot be used.
  constexpr int32_t kScenarioFault = 99;
  load();
  State& s = state();
#ifdef ZMXMONAP_WITH_DEPENDENCY
  journal(std::string("Dependency ") + zmxapdepOrigin());
#endif
  if (!s.fault.empty()) {
    journal("Init scenario-error " + s.fault + " -> " + std::to_string(kScenarioFault));
    return kScenarioFault;
  }
  journal("Init -> " + std::to_string(s.scenario.init));
  return s.scenario.init;
}
#endif

#ifndef ZMXMONAP_WITHOUT_ZMXMonAPITerm
ZMX_EXPORT int32_t ZMX_CALL ZMXMonAPITerm() {
  State& s = current();
  int32_t result = s.scenario.term;
  journal("Term outstanding=" + s.ledger.outstanding() + " -> " + std::to_string(result));
  // The next call starts from the scenario again, as a library loaded anew
  // would, even where the loader keeps this one in memory.
  s.ledger.clear();
  s.loaded = false;
  return result;
}
#endif

#ifndef ZMXMONAP_WITHOUT_ZMXMonAPIGetNodeList
ZMX_EXPORT NodeList* ZMX_CALL ZMXMonAPIGetNodeList(const PathBuffer* path) {
  State& s = current();
  return static_cast<NodeList*>(
      answer("GetNodeList " + pathText(path), s.scenario.nodeLists, monap::RecordKind::kNodeList));
}
#endif

#ifndef ZMXMONAP_WITHOUT_ZMXMonAPIFreeNodeList
ZMX_EXPORT int32_t ZMX_CALL ZMXMonAPIFreeNodeList(NodeList* list) {
  return release("FreeNodeList", monap::RecordKind::kNodeList, list);
}
#endif

#ifndef ZMXMONAP_WITHOUT_ZMXMonAPIGetHandle
ZMX_EXPORT HandleInfo* ZMX_CALL ZMXMonAPIGetHandle(const PathBuffer* path) {
  State& s = current();
  return static_cast<HandleInfo*>(
      answer("GetHandle " + pathText(path), s.scenario.handles, monap::RecordKind::kHandle));
}
#endif

#ifndef ZMXMONAP_WITHOUT_ZMXMonAPIReleaseHandle
ZMX_EXPORT int32_t ZMX_CALL ZMXMonAPIReleaseHandle(HandleInfo* handle) {
  return release("ReleaseHandle", monap::RecordKind::kHandle, handle);
}
#endif

#ifndef ZMXMONAP_WITHOUT_ZMXMonAPIGetData
ZMX_EXPORT DataPoint* ZMX_CALL ZMXMonAPIGetData(uint32_t handle) {
  State& s = current();
  return static_cast<DataPoint*>(
      answer("GetData handle=" + hex32(handle), s.scenario.dataPoints, monap::RecordKind::kData));
}
#endif

#ifndef ZMXMONAP_WITHOUT_ZMXMonAPIFreeData
ZMX_EXPORT int32_t ZMX_CALL ZMXMonAPIFreeData(DataPoint* data) {
  return release("FreeData", monap::RecordKind::kData, data);
}
#endif

#ifndef ZMXMONAP_WITHOUT_ZMXMonAPIGetMetaData
ZMX_EXPORT MetaData* ZMX_CALL ZMXMonAPIGetMetaData(uint32_t handle) {
  State& s = current();
  return static_cast<MetaData*>(
      answer("GetMetaData handle=" + hex32(handle), s.scenario.metaData, monap::RecordKind::kMetaData));
}
#endif

#ifndef ZMXMONAP_WITHOUT_ZMXMonAPIFreeMetaData
ZMX_EXPORT int32_t ZMX_CALL ZMXMonAPIFreeMetaData(MetaData* meta) {
  return release("FreeMetaData", monap::RecordKind::kMetaData, meta);
}
#endif

#ifndef ZMXMONAP_WITHOUT_ZMXMonAPILogDebug
ZMX_EXPORT int32_t ZMX_CALL ZMXMonAPILogDebug(int32_t value) {
  int32_t result = current().scenario.logDebug;
  journal("LogDebug " + std::to_string(value) + " -> " + std::to_string(result));
  return result;
}
#endif
