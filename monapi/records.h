// The layouts of the records zmxmonap hands back and of the path block the
// tool hands it, named once: the tool reads them through the accessors
// below, the live library writes its records at the same offsets
// (substitutes/monap-live/liverecords.cc).
// They are a binary interface to a closed library: fields are read and
// written at fixed byte offsets, little-endian, never through compiler struct
// layout (NodeList and NodeEntry are packed, with 32-bit fields at odd
// offsets).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "monapi/zmxmonap.h"

// HandleInfo, MetaData, DataPoint and NodeList are opaque (zmxmonap.h): the
// library allocates and owns them; the tool only reads them and hands each
// back once to its release entry point. PathBuffer is built and owned by
// the tool (MonPath) and read by the library.

namespace rec {

inline uint32_t u32(const void* base, size_t offset) {
  const unsigned char* p = static_cast<const unsigned char*>(base) + offset;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t i32(const void* base, size_t offset) { return static_cast<int32_t>(u32(base, offset)); }
inline uint8_t u8(const void* base, size_t offset) { return static_cast<const unsigned char*>(base)[offset]; }
inline double f64(const void* base, size_t offset) {
  uint64_t bits = static_cast<uint64_t>(u32(base, offset)) | static_cast<uint64_t>(u32(base, offset + 4)) << 32;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
inline const char* textAt(const void* base, size_t offset) { return static_cast<const char*>(base) + offset; }
inline void put32(void* base, size_t offset, uint32_t v) {
  unsigned char* p = static_cast<unsigned char*>(base) + offset;
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}
inline void putF64(void* base, size_t offset, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  put32(base, offset, static_cast<uint32_t>(bits));
  put32(base, offset + 4, static_cast<uint32_t>(bits >> 32));
}

}  // namespace rec

// PathBuffer for n members of len(i) bytes:
//   0        4    totalLength = 19 + 8n + sum(len(i) + 1)
//   4        1    the value 1
//   5        6    locale code, plain characters, NUL-padded
//   11       4    n
//   15       4n   offset of each member text from the block start
//   15+4n    4    zero
//   19+4n         the texts, each with its NUL, back to back
//   end-4n   4n   zero (counted by totalLength; the library receives them)
// Each member thus costs at least kMinMemberSize bytes: its offset slot,
// its NUL and its trailing zero slot.
namespace pathbuffer {
constexpr size_t kTotalLength = 0, kVersion = 4, kLocale = 5, kLocaleSize = 6, kMemberCount = 11, kMemberOffsets = 15,
                 kHeaderSize = 19, kSlotSize = 4, kMinMemberSize = 2 * kSlotSize + 1;
constexpr uint8_t kVersionValue = 1;
}  // namespace pathbuffer

// HandleInfo: 8 bytes not interpreted, rc, handle.
namespace handleinfo {
constexpr size_t kRc = 8, kHandle = 12, kSize = 16;
inline int32_t rc(const HandleInfo* h) { return rec::i32(h, kRc); }
inline uint32_t handle(const HandleInfo* h) { return rec::u32(h, kHandle); }
}  // namespace handleinfo

// MetaData: 8 bytes not interpreted, rc, 8 bytes not interpreted, dataRate.
namespace metadata {
constexpr size_t kRc = 8, kDataRate = 20, kSize = 24;
inline int32_t rc(const MetaData* m) { return rec::i32(m, kRc); }
inline int32_t dataRate(const MetaData* m) { return rec::i32(m, kDataRate); }
}  // namespace metadata

// DataPoint: rc, flags, timestamp (unsigned seconds since 1970 UTC), the
// double, and the offset of a CompUnicode string inside the record.
namespace datapoint {
constexpr size_t kRc = 8, kFlags = 12, kTimestamp = 20, kNumeric = 24, kStringOffset = 32, kSize = 36;
constexpr uint32_t kNumericFlag = 1, kStringFlag = 2;
inline int32_t rc(const DataPoint* d) { return rec::i32(d, kRc); }
inline uint32_t flags(const DataPoint* d) { return rec::u32(d, kFlags); }
inline uint32_t timestamp(const DataPoint* d) { return rec::u32(d, kTimestamp); }
inline double numeric(const DataPoint* d) { return rec::f64(d, kNumeric); }
inline const char* string(const DataPoint* d) { return rec::textAt(d, rec::u32(d, kStringOffset)); }
}  // namespace datapoint

// NodeList: headerLength, 5 bytes not interpreted, members, rc; the first
// NodeEntry at 17, each next one entryLength bytes after the one before.
namespace nodelist {
constexpr size_t kHeaderLength = 0, kMembers = 9, kRc = 13, kFirstEntry = 17;
inline int32_t members(const NodeList* n) { return rec::i32(n, kMembers); }
inline int32_t rc(const NodeList* n) { return rec::i32(n, kRc); }
inline const unsigned char* firstEntry(const NodeList* n) {
  return reinterpret_cast<const unsigned char*>(n) + kFirstEntry;
}
}  // namespace nodelist

// NodeEntry: entryLength, 1 byte not interpreted, guiLocale (6 bytes of
// CompUnicode), isLeaf, dataType, and two text offsets from the entry start.
namespace nodeentry {
constexpr size_t kEntryLength = 0, kGuiLocale = 5, kGuiLocaleSize = 6, kIsLeaf = 11, kDataType = 12,
                 kGuiNameOffset = 13, kSymbolicNameOffset = 17, kFixedSize = 21;
constexpr uint8_t kDouble = 1, kString = 2;
inline uint32_t entryLength(const unsigned char* e) { return rec::u32(e, kEntryLength); }
inline const char* guiLocale(const unsigned char* e) { return rec::textAt(e, kGuiLocale); }
inline uint8_t isLeaf(const unsigned char* e) { return rec::u8(e, kIsLeaf); }
inline uint8_t dataType(const unsigned char* e) { return rec::u8(e, kDataType); }
inline const char* guiName(const unsigned char* e) { return rec::textAt(e, rec::u32(e, kGuiNameOffset)); }
inline const char* symbolicName(const unsigned char* e) { return rec::textAt(e, rec::u32(e, kSymbolicNameOffset)); }
}  // namespace nodeentry
