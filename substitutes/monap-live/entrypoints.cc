// The eleven exported entry points. Every record handed out is remembered,
// with its kind, until it comes back: a release frees exactly its own kind
// of record; one that is not ours, comes back twice or reaches the release
// of another kind is refused with 1. Term frees whatever is still held.
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <type_traits>

#include "monapi/records.h"
#include "monapi/zmxmonap.h"
#include "platform/callconv.h"
#include "substitutes/monap-live/liverecords.h"
#include "substitutes/monap-live/monitor.h"
#include "substitutes/monap-live/pathblock.h"
#include "substitutes/monap-live/shared.h"
#include "substitutes/monap-live/tree.h"

namespace {

enum class Held { kNodeList, kHandle, kData, kMeta };

struct Library {
  std::mutex lock;
  bool initialised = false;
  int32_t debugLevel = 0;
  std::map<void*, Held> held;
  std::map<uint32_t, live::Monitor> monitors;
  uint32_t nextHandle = 1;

  // Unloading without Term still gives back every record.
  ~Library() {
    for (const auto& record : held) std::free(record.first);
  }
};

// Destroyed when the library is unloaded, after the caller's Term.
Library& library() {
  static Library lib;
  return lib;
}

Held kindOf(const NodeList*) { return Held::kNodeList; }
Held kindOf(const HandleInfo*) { return Held::kHandle; }
Held kindOf(const DataPoint*) { return Held::kData; }
Held kindOf(const MetaData*) { return Held::kMeta; }

template <typename T>
T* keep(Library& lib, T* record) {
  if (record != nullptr) lib.held.emplace(record, kindOf(record));
  return record;
}

// Called with the lock held.
template <typename T>
bool isHeld(Library& lib, T* record) {
  auto found = lib.held.find(record);
  return found != lib.held.end() && found->second == kindOf(record);
}

template <typename T>
int32_t giveBack(T* record) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.lock);
  if (!isHeld(lib, record)) return 1;
  if constexpr (std::is_same_v<T, HandleInfo>) {
    if (handleinfo::rc(record) == live::kOk) lib.monitors.erase(handleinfo::handle(record));
  }
  lib.held.erase(record);
  std::free(record);
  return 0;
}

}  // namespace

ZMX_EXPORT int32_t ZMX_CALL ZMXMonAPIInit() {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.lock);
  lib.initialised = true;
  return 0;
}

ZMX_EXPORT int32_t ZMX_CALL ZMXMonAPITerm() {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.lock);
  for (const auto& record : lib.held) std::free(record.first);
  lib.held.clear();
  lib.monitors.clear();
  live::forgetReadings();
  lib.initialised = false;
  return 0;
}

ZMX_EXPORT NodeList* ZMX_CALL ZMXMonAPIGetNodeList(const PathBuffer* path) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.lock);
  if (!lib.initialised) return keep(lib, live::newNodeList(live::kCalledBeforeInit, {}));
  std::vector<std::string> members;
  live::Node node;
  if (!live::readPathBlock(path, members) || !live::resolvePath(members, node))
    return keep(lib, live::newNodeList(live::kUnknownPath, {}));
  if (node.isLeaf()) return keep(lib, live::newNodeList(live::kWrongNodeKind, {}));
  return keep(lib, live::newNodeList(live::kOk, live::childrenOf(node)));
}

ZMX_EXPORT int32_t ZMX_CALL ZMXMonAPIFreeNodeList(NodeList* list) { return giveBack(list); }

ZMX_EXPORT HandleInfo* ZMX_CALL ZMXMonAPIGetHandle(const PathBuffer* path) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.lock);
  if (!lib.initialised) return keep(lib, live::newHandleInfo(live::kCalledBeforeInit, 0));
  std::vector<std::string> members;
  live::Node node;
  if (!live::readPathBlock(path, members) || !live::resolvePath(members, node))
    return keep(lib, live::newHandleInfo(live::kUnknownPath, 0));
  if (!node.isLeaf()) return keep(lib, live::newHandleInfo(live::kWrongNodeKind, 0));
  live::Monitor monitor(node, live::clockMs());
  if (!monitor.canHaveValue()) return keep(lib, live::newHandleInfo(live::kNoValue, 0));
  HandleInfo* info = live::newHandleInfo(live::kOk, lib.nextHandle);
  if (info == nullptr) return nullptr;
  lib.monitors.emplace(lib.nextHandle++, monitor);
  return keep(lib, info);
}

// The monitor goes with its handle.
ZMX_EXPORT int32_t ZMX_CALL ZMXMonAPIReleaseHandle(HandleInfo* info) { return giveBack(info); }

ZMX_EXPORT DataPoint* ZMX_CALL ZMXMonAPIGetData(uint32_t handle) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.lock);
  const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  auto found = lib.monitors.find(handle);
  if (found == lib.monitors.end()) return keep(lib, live::newDataPoint(live::kUnknownHandle, {}, now));
  return keep(lib, live::newDataPoint(live::kOk, found->second.read(live::clockMs()), now));
}

// A null DataPoint (the last GetData gave none) is accepted.
ZMX_EXPORT int32_t ZMX_CALL ZMXMonAPIFreeData(DataPoint* data) { return data == nullptr ? 0 : giveBack(data); }

ZMX_EXPORT MetaData* ZMX_CALL ZMXMonAPIGetMetaData(uint32_t handle) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.lock);
  if (lib.monitors.count(handle) == 0) return keep(lib, live::newMetaData(live::kUnknownHandle, 0));
  return keep(lib, live::newMetaData(live::kOk, live::kDataRateMs));
}

ZMX_EXPORT int32_t ZMX_CALL ZMXMonAPIFreeMetaData(MetaData* meta) { return giveBack(meta); }

// Keeps the caller's debug level and answers the one it replaces.
ZMX_EXPORT int32_t ZMX_CALL ZMXMonAPILogDebug(int32_t level) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.lock);
  const int32_t previous = lib.debugLevel;
  lib.debugLevel = level;
  return previous;
}
