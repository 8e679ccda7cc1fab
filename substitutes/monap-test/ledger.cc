#include "substitutes/monap-test/ledger.h"

#include <cstdlib>
#include <cstring>

namespace monap {

const char* recordKindName(RecordKind kind) {
  switch (kind) {
    case RecordKind::kNodeList:
      return "NodeList";
    case RecordKind::kHandle:
      return "HandleInfo";
    case RecordKind::kData:
      return "DataPoint";
    case RecordKind::kMetaData:
      return "MetaData";
  }
  return "?";
}

void* Ledger::handOut(RecordKind kind, const std::vector<unsigned char>& bytes, uint32_t* id) {
  // One byte more than asked, so an empty record still has an address of
  // its own.
  void* record = std::malloc(bytes.size() + 1);
  if (!record) return nullptr;
  if (!bytes.empty()) std::memcpy(record, bytes.data(), bytes.size());
  *id = nextId_++;
  records_[record] = Entry{*id, kind, false};
  order_.push_back(record);
  return record;
}

std::string Ledger::takeBack(RecordKind kind, const void* record) {
  if (!record) return "null";
  auto it = records_.find(record);
  if (it == records_.end()) return "unknown";
  Entry& entry = it->second;
  std::string id = "#" + std::to_string(entry.id);
  if (entry.kind != kind) return id + " wrong-kind " + recordKindName(entry.kind);
  if (entry.returned) return id + " again";
  entry.returned = true;
  return id;
}

std::string Ledger::outstanding() const {
  std::string ids;
  for (void* record : order_) {
    const Entry& entry = records_.at(record);
    if (entry.returned) continue;
    if (!ids.empty()) ids += ',';
    ids += "#" + std::to_string(entry.id);
  }
  return ids.empty() ? "none" : ids;
}

void Ledger::clear() {
  for (void* record : order_) std::free(record);
  order_.clear();
  records_.clear();
  nextId_ = 1;
}

}  // namespace monap
