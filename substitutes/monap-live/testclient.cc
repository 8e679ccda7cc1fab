#include "substitutes/monap-live/testclient.h"

#include <chrono>
#include <thread>

#include "substitutes/monap-live/livetext.h"

namespace livetest {

std::string pathBlock(const Members& members) {
  using namespace pathbuffer;
  std::vector<std::string> texts;
  size_t total = kHeaderSize;
  for (const std::string& m : members) {
    texts.push_back(live::toCompUnicode(m));
    total += kMinMemberSize + texts.back().size();
  }
  std::string b(total, '\0');
  rec::put32(&b[0], kTotalLength, static_cast<uint32_t>(total));
  b[kVersion] = kVersionValue;
  b.replace(kLocale, 2, "en");
  rec::put32(&b[0], kMemberCount, static_cast<uint32_t>(texts.size()));
  size_t at = kHeaderSize + kSlotSize * texts.size();
  for (size_t i = 0; i < texts.size(); ++i) {
    rec::put32(&b[0], kMemberOffsets + kSlotSize * i, static_cast<uint32_t>(at));
    b.replace(at, texts[i].size(), texts[i]);
    at += texts[i].size() + 1;
  }
  return b;
}

static std::string text(const char* compUnicode) {
  return live::fromCompUnicode(reinterpret_cast<const unsigned char*>(compUnicode));
}

Listing list(const Members& members) {
  Listing out;
  const std::string block = pathBlock(members);
  NodeList* nl = ZMXMonAPIGetNodeList(asPath(block));
  if (nl == nullptr) return out;
  out.present = true;
  out.rc = nodelist::rc(nl);
  if (rec::u32(nl, nodelist::kHeaderLength) != nodelist::kFirstEntry) out.problems.push_back("headerLength");
  const unsigned char* e = nodelist::firstEntry(nl);
  for (int32_t i = 0; i < nodelist::members(nl); ++i) {
    Entry entry;
    entry.gui = text(nodeentry::guiName(e));
    entry.locale = text(nodeentry::guiLocale(e));
    entry.symbolic = text(nodeentry::symbolicName(e));
    entry.leaf = nodeentry::isLeaf(e) != 0;
    entry.dataType = nodeentry::dataType(e);
    // The two names lie inside the entry, behind its fixed part, and the
    // entry ends with the symbolic name's terminator.
    const uint32_t length = nodeentry::entryLength(e);
    const uint32_t symbolicAt = rec::u32(e, nodeentry::kSymbolicNameOffset);
    if (rec::u32(e, nodeentry::kGuiNameOffset) < nodeentry::kFixedSize || symbolicAt >= length ||
        symbolicAt + live::toCompUnicode(entry.symbolic).size() + 1 != length)
      out.problems.push_back("entry " + entry.symbolic);
    out.entries.push_back(entry);
    e += length;
  }
  ZMXMonAPIFreeNodeList(nl);
  return out;
}

std::vector<std::string> names(const Listing& listing) {
  std::vector<std::string> out;
  for (const Entry& e : listing.entries) out.push_back(e.symbolic);
  return out;
}

void readDataPoint(const DataPoint* d, Fetched& out) {
  out.dataRc = datapoint::rc(d);
  out.flags = datapoint::flags(d);
  out.timestamp = datapoint::timestamp(d);
  out.number = datapoint::numeric(d);
  out.text = text(datapoint::string(d));
}

Fetched fetch(const Members& members, int maxSleeps) {
  Fetched out;
  const std::string block = pathBlock(members);
  HandleInfo* h = ZMXMonAPIGetHandle(asPath(block));
  if (h == nullptr) return out;
  out.handleRc = handleinfo::rc(h);
  if (out.handleRc == 0) {
    MetaData* m = ZMXMonAPIGetMetaData(handleinfo::handle(h));
    out.metaRc = metadata::rc(m);
    out.dataRate = metadata::dataRate(m);
    for (int sleeps = 0;; ++sleeps) {
      DataPoint* d = ZMXMonAPIGetData(handleinfo::handle(h));
      ++out.requests;
      readDataPoint(d, out);
      ZMXMonAPIFreeData(d);
      if (out.dataRc == 0 || sleeps == maxSleeps) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(out.dataRate));
    }
    ZMXMonAPIFreeMetaData(m);
  }
  ZMXMonAPIReleaseHandle(h);
  return out;
}

}  // namespace livetest
