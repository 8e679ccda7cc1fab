#include "check/monitors.h"

#include <algorithm>

#include "check/numbertext.h"
#include "check/unicode.h"
#include "monapi/monpath.h"
#include "monapi/records.h"
#include "platform/memory.h"
#include "platform/platform.h"

namespace {

// The data rate bounds of the tool's own wait.
constexpr int32_t kMaxWaitMs = 15000;
constexpr int32_t kFallbackWaitMs = 1000;

// The path block of the members, or null when it could not be made.
PathBuffer* pathBlock(const std::vector<std::string>& members) {
  MonPath path;
  for (const std::string& member : members) {
    const std::string cu = unicode::toCompUnicode(unicode::fromUtf8(member));
    path.addCompUnicodeMember(cu.c_str());
  }
  // A member that memory refused would leave the path without it.
  if (platform::memoryRanOut()) return nullptr;
  return path.buildPathBuffer();
}

struct PathBlock {
  explicit PathBlock(const std::vector<std::string>& members) : block(pathBlock(members)) {}
  ~PathBlock() {
    if (block) freePathBuffer(block);
  }
  PathBuffer* block;
};

// One monitor being read: its handle and metadata until it is released.
struct Open {
  Request* request;
  Monitors::Kept kept;
  bool waiting = false;
};

bool takeValue(const DataPoint* d, Value& value) {
  if (!d || datapoint::rc(d) != 0) return false;
  if (datapoint::flags(d) & datapoint::kNumericFlag) {
    value.isNumber = true;
    value.number = datapoint::numeric(d);
    return true;
  }
  if (datapoint::flags(d) & datapoint::kStringFlag) {
    value.isNumber = false;
    value.text = unicode::toUtf8(unicode::fromCompUnicode(datapoint::string(d)));
    return true;
  }
  return false;
}

}  // namespace

std::string printablePath(const std::vector<std::string>& members) {
  std::string text;
  for (const std::string& member : members) {
    if (!text.empty()) text += ',';
    text += member;
  }
  return text;
}

Monitors::Monitors() : api_(new ZMXMonAPIDLL("zmxmonap")) {
  if (api_->isReady()) return;
  if (!api_->module()) {
    notReady_ = "monitor API library not ready: zmxmonap could not be loaded";
  } else if (api_->status() == ZMXMonAPIDLL::kStatusBeforeInit) {
    notReady_ = "monitor API library not ready: zmxmonap lacks an entry point";
  } else {
    notReady_ = "monitor API library not ready: its initialisation failed (" + std::to_string(api_->status()) + ")";
  }
}

bool Monitors::open(const std::vector<std::string>& members, Kept& kept, std::string& reason) {
  kept = Kept();
  PathBlock path(members);
  if (!path.block) {
    reason = "memory could not be had";
    return false;
  }
  kept.handle = api_->GetHandle(path.block);
  if (!kept.handle || handleinfo::rc(kept.handle) != 0) {
    reason = "unknown monitor: " + printablePath(members);
  } else {
    kept.meta = api_->GetMetaData(handleinfo::handle(kept.handle));
    if (kept.meta && metadata::rc(kept.meta) == 0) return true;
    reason = "no metadata for monitor: " + printablePath(members);
  }
  return false;
}

bool Monitors::sample(const Kept& kept, Value& value, int32_t* rc) {
  DataPoint* d = api_->GetData(handleinfo::handle(kept.handle));
  const bool valid = takeValue(d, value);
  if (rc) *rc = d ? datapoint::rc(d) : -1;
  if (d) api_->FreeData(d);
  return valid;
}

void Monitors::close(Kept& kept) {
  if (kept.meta) api_->FreeMetaData(kept.meta);
  if (kept.handle) api_->ReleaseHandle(kept.handle);
  kept = Kept();
}

int32_t Monitors::dataRate(const Kept& kept) const { return metadata::dataRate(kept.meta); }

void Monitors::read(const std::vector<Request*>& requests, uint32_t budgetMs) {
  std::vector<Open> open;
  for (Request* request : requests) {
    request->ok = false;
    Open o{request, {}, false};
    o.waiting = this->open(request->members, o.kept, request->reason);
    open.push_back(o);
  }

  for (uint32_t slept = 0;;) {
    int32_t wait = kMaxWaitMs;
    bool waiting = false;
    for (Open& o : open) {
      if (!o.waiting) continue;
      if (sample(o.kept, o.request->value)) {
        o.waiting = false;
        o.request->ok = true;
      } else {
        waiting = true;
        const int32_t rate = dataRate(o.kept);
        wait = std::min(wait, rate > 0 ? rate : kFallbackWaitMs);
      }
    }
    if (!waiting) break;
    if (slept >= budgetMs) break;
    const uint32_t step = std::min(static_cast<uint32_t>(wait), budgetMs - slept);
    platform::sleepMs(step);
    slept += step;
  }

  for (Open& o : open) {
    if (o.waiting) {
      o.request->reason =
          "no value within " + numberText(budgetMs / 1000.0) + " s: " + printablePath(o.request->members);
    }
    close(o.kept);
  }
}

bool Monitors::list(const std::vector<std::string>& members, std::vector<ListedNode>& nodes, std::string& reason) {
  nodes.clear();
  PathBlock path(members);
  if (!path.block) {
    reason = "memory could not be had";
    return false;
  }
  NodeList* list = api_->GetNodeList(path.block);
  if (!list || nodelist::rc(list) != 0) {
    if (list) api_->FreeNodeList(list);
    reason = "no node list: " + printablePath(members);
    return false;
  }
  // As the tool walks a list: an entryLength shorter than an entry's fixed
  // bytes would step onto the same entry or backwards, so the walk ends.
  const int32_t members_ = nodelist::members(list);
  const unsigned char* entry = nodelist::firstEntry(list);
  for (int64_t i = 1; i <= members_; ++i) {
    if (i > 1) {
      const int32_t step = static_cast<int32_t>(nodeentry::entryLength(entry));
      if (step < static_cast<int32_t>(nodeentry::kFixedSize)) break;
      entry += step;
    }
    ListedNode node;
    node.name = unicode::fromCompUnicode(nodeentry::symbolicName(entry));
    node.gui = unicode::fromCompUnicode(nodeentry::guiName(entry));
    node.leaf = nodeentry::isLeaf(entry) != 0;
    node.dataType = nodeentry::dataType(entry);
    nodes.push_back(node);
  }
  api_->FreeNodeList(list);
  return true;
}
