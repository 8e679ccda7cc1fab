#include "substitutes/monap-live/pathblock.h"

#include <cstring>

#include "substitutes/monap-live/livetext.h"

namespace live {
namespace {

constexpr uint32_t kTotalLength = 0, kMemberCount = 11, kOffsets = 15, kHeaderSize = 19;

}  // namespace

bool readPathBlock(const PathBuffer* block, std::vector<std::string>& members) {
  members.clear();
  if (block == nullptr) return false;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(block);
  const uint32_t total = rec::u32(bytes, kTotalLength);
  if (total < kHeaderSize) return false;
  const uint32_t count = rec::u32(bytes, kMemberCount);
  // Each member takes at least its offset slot, its NUL and its trailing
  // zero slot; a larger count cannot be real and must not drive the loop.
  if (count > (total - kHeaderSize) / 9) return false;
  std::vector<std::string> found;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = rec::u32(bytes, kOffsets + 4 * i);
    if (offset < kHeaderSize + 4 * count || offset >= total) return false;
    if (std::memchr(bytes + offset, 0, total - offset) == nullptr) return false;
    found.push_back(fromCompUnicode(bytes + offset));
  }
  members.swap(found);
  return true;
}

}  // namespace live
