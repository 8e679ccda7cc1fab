#include "substitutes/monap-live/liverecords.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "substitutes/monap-live/livetext.h"

namespace live {
namespace {

void* zeroed(size_t size) {
  void* p = std::malloc(size);
  if (p != nullptr) std::memset(p, 0, size);
  return p;
}

}  // namespace

HandleInfo* newHandleInfo(int32_t rc, uint32_t handle) {
  void* p = zeroed(handleinfo::kSize);
  if (p == nullptr) return nullptr;
  rec::put32(p, handleinfo::kRc, static_cast<uint32_t>(rc));
  rec::put32(p, handleinfo::kHandle, handle);
  return static_cast<HandleInfo*>(p);
}

MetaData* newMetaData(int32_t rc, int32_t dataRate) {
  void* p = zeroed(metadata::kSize);
  if (p == nullptr) return nullptr;
  rec::put32(p, metadata::kRc, static_cast<uint32_t>(rc));
  rec::put32(p, metadata::kDataRate, static_cast<uint32_t>(dataRate));
  return static_cast<MetaData*>(p);
}

// The string lies right behind the fixed part. A numeric or invalid record
// still gets an empty string there, so that stringDataOffset always points
// at a terminated text inside the record.
DataPoint* newDataPoint(int32_t rc, const Value& value, uint32_t timestamp) {
  if (rc == kOk && !value.valid) rc = kNoValue;
  const std::string text = rc == kOk && value.isString ? toCompUnicode(value.text) : std::string();
  void* p = zeroed(datapoint::kSize + text.size() + 1);
  if (p == nullptr) return nullptr;
  rec::put32(p, datapoint::kRc, static_cast<uint32_t>(rc));
  rec::put32(p, datapoint::kTimestamp, timestamp);
  rec::put32(p, datapoint::kStringOffset, datapoint::kSize);
  if (rc == kOk) {
    if (value.isString) {
      rec::put32(p, datapoint::kFlags, datapoint::kStringFlag);
      std::memcpy(static_cast<char*>(p) + datapoint::kSize, text.data(), text.size());
    } else {
      rec::put32(p, datapoint::kFlags, datapoint::kNumericFlag);
      rec::putF64(p, datapoint::kNumeric, value.number);
    }
  }
  return static_cast<DataPoint*>(p);
}

// Header of 17 bytes, then per node: the 21 fixed bytes of a NodeEntry, the
// GUI name and the symbolic name, each CompUnicode with its NUL. A branch
// carries data type 0: it has no value of its own.
NodeList* newNodeList(int32_t rc, const std::vector<Node>& nodes) {
  static const std::string locale = toCompUnicode("en");
  std::vector<std::string> gui, symbolic;
  size_t size = nodelist::kFirstEntry;
  if (rc == kOk) {
    for (const Node& n : nodes) {
      gui.push_back(toCompUnicode(n.gui));
      symbolic.push_back(toCompUnicode(n.symbolic));
      size += nodeentry::kFixedSize + gui.back().size() + 1 + symbolic.back().size() + 1;
    }
  }
  unsigned char* p = static_cast<unsigned char*>(zeroed(size));
  if (p == nullptr) return nullptr;
  rec::put32(p, nodelist::kHeaderLength, nodelist::kFirstEntry);
  rec::put32(p, nodelist::kMembers, static_cast<uint32_t>(gui.size()));
  rec::put32(p, nodelist::kRc, static_cast<uint32_t>(rc));
  unsigned char* e = p + nodelist::kFirstEntry;
  for (size_t i = 0; i < gui.size(); ++i) {
    const uint32_t guiAt = nodeentry::kFixedSize;
    const uint32_t symbolicAt = guiAt + static_cast<uint32_t>(gui[i].size()) + 1;
    const uint32_t length = symbolicAt + static_cast<uint32_t>(symbolic[i].size()) + 1;
    rec::put32(e, nodeentry::kEntryLength, length);
    std::memcpy(e + nodeentry::kGuiLocale, locale.data(), locale.size());
    e[nodeentry::kIsLeaf] = nodes[i].isLeaf() ? 1 : 0;
    e[nodeentry::kDataType] = nodes[i].isLeaf() ? nodes[i].dataType : 0;
    rec::put32(e, nodeentry::kGuiNameOffset, guiAt);
    rec::put32(e, nodeentry::kSymbolicNameOffset, symbolicAt);
    std::memcpy(e + guiAt, gui[i].data(), gui[i].size());
    std::memcpy(e + symbolicAt, symbolic[i].data(), symbolic[i].size());
    e += length;
  }
  return reinterpret_cast<NodeList*>(p);
}

}  // namespace live
