// The records the test zmxmonap has handed out, each with an id, and what
// came back: so the journal can tell a record returned once from one
// returned twice, to the wrong entry point, or never.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace monap {

enum class RecordKind { kNodeList, kHandle, kData, kMetaData };

const char* recordKindName(RecordKind kind);

class Ledger {
 public:
  Ledger() = default;
  ~Ledger() { clear(); }
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;

  // A new record holding a copy of bytes; *id receives its number (1, 2, ...
  // in the order handed out, whatever the kind). Null without memory.
  void* handOut(RecordKind kind, const std::vector<unsigned char>& bytes, uint32_t* id);

  // Takes a record back from the release entry point of kind and says what
  // it was, for the journal: "null", "#3", "#3 again" (already returned),
  // "#3 wrong-kind HandleInfo", or "unknown" (never handed out).
  std::string takeBack(RecordKind kind, const void* record);

  // The ids of records never handed back, "none" when there are none.
  std::string outstanding() const;

  // Frees every record. Records stay allocated until then, so that an
  // address is never reused and a second release is recognised.
  void clear();

 private:
  struct Entry {
    uint32_t id;
    RecordKind kind;
    bool returned;
  };
  std::map<const void*, Entry> records_;
  std::vector<void*> order_;
  uint32_t nextId_ = 1;
};

}  // namespace monap
