#include "substitutes/monap-live/pathblock.h"

#include <cstring>

#include "substitutes/monap-live/livetext.h"

namespace live {

bool readPathBlock(const PathBuffer* block, std::vector<std::string>& members) {
  using namespace pathbuffer;
  members.clear();
  if (block == nullptr) return false;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(block);
  const uint32_t total = rec::u32(bytes, kTotalLength);
  if (total < kHeaderSize) return false;
  const uint32_t count = rec::u32(bytes, kMemberCount);
  // A count larger than the members the block can hold cannot be real and
  // must not drive the loop.
  if (count > (total - kHeaderSize) / kMinMemberSize) return false;
  std::vector<std::string> found;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = rec::u32(bytes, kMemberOffsets + kSlotSize * i);
    if (offset < kHeaderSize + kSlotSize * count || offset >= total) return false;
    if (std::memchr(bytes + offset, 0, total - offset) == nullptr) return false;
    found.push_back(fromCompUnicode(bytes + offset));
  }
  members.swap(found);
  return true;
}

}  // namespace live
