// Our stand-in for ZMXUCD32, the agent's Unicode conversion library, with
// the three entries the tool imports by ordinal (see text/zmxucd32.def).
//
// Every entry takes (source, destination or null, size, flags, reserved):
// - flags must be 42 and reserved 0, the constants the tool passes; any
//   other pair is refused with 0, so a caller built for another contract
//   notices at once;
// - a null source counts as the empty text;
// - a null destination asks for the size: the count the conversion needs,
//   terminator included (bytes, or code units for ordinal 3); the size
//   argument is then not looked at;
// - with a destination, the whole text and its terminator are written when
//   they fit in size and the same count is returned; when they do not fit,
//   nothing is written and 0 is returned (never a cut text);
// - 0 means the text cannot be converted: see codepage.h for the code page
//   side; a CompUnicode source is refused when a code unit is cut short by
//   the terminator, has more than three groups, or comes to zero;
// - memory that runs out gives 0 too.
#include <cstring>

#include "platform/callconv.h"
#include "substitutes/zmxucd32/codepage.h"
#include "text/compunicode.h"
#include "text/zmxucd32.h"

namespace {

bool accepted(uint32_t flags, uint32_t reserved) { return flags == kZmxucdFlags && reserved == kZmxucdReserved; }

bool sourceToUnits(const char* source, zmxucd::Units* units) {
  const char* text = source == nullptr ? "" : source;
  return zmxucd::localToUnits(text, std::strlen(text), units);
}

bool decodeCompUnicode(const unsigned char* in, zmxucd::Units* units) {
  while (*in != 0) {
    uint32_t value = 0;
    unsigned groups = 0;
    unsigned char g = 0;
    do {
      g = *in;
      if (g == 0 || groups == 3) return false;
      value |= static_cast<uint32_t>(compunicode::permute(g & 0x7F)) << (7 * groups);
      ++groups;
      ++in;
    } while (g & compunicode::kMore);
    const uint16_t unit = static_cast<uint16_t>(value);
    if (unit == 0 || !units->push(unit)) return false;
  }
  return true;
}

// Text whose groups all stand alone (bit 7 clear) is ASCII: each group is a
// whole code unit below 0x80, non-zero because P keeps zero alone at zero,
// and ASCII is itself in the character set of every glibc locale and in
// every Windows ANSI code page, UTF-8 included. Such text is answered here,
// straight into the caller's buffer, with the result the general path gives;
// false leaves anything else to that path.
bool asciiToLocal(const unsigned char* in, char* destination, uint32_t size, uint32_t* result) {
  size_t length = 0;
  while (in[length] != 0) {
    if (in[length] & compunicode::kMore) return false;
    ++length;
  }
  const uint64_t needed = length + uint64_t{1};
  if (needed > UINT32_MAX) return false;
  *result = 0;
  if (destination == nullptr) {
    *result = static_cast<uint32_t>(needed);
  } else if (size >= needed) {
    for (size_t i = 0; i < length; ++i) destination[i] = static_cast<char>(compunicode::permute(in[i]));
    destination[length] = 0;
    *result = static_cast<uint32_t>(needed);
  }
  return true;
}

}  // namespace

ZMX_EXPORT uint32_t ZMX_CALL zmxucdLocalToCompUnicode(const char* source, char* destination, uint32_t size,
                                                      uint32_t flags, uint32_t reserved) {
  if (!accepted(flags, reserved)) return 0;
  zmxucd::Units units;
  if (!sourceToUnits(source, &units)) return 0;
  uint64_t needed = 1;
  for (size_t i = 0; i < units.size(); ++i) needed += compunicode::unitSize(units[i]);
  if (needed > UINT32_MAX) return 0;
  if (destination == nullptr) return static_cast<uint32_t>(needed);
  if (size < needed) return 0;
  unsigned char* out = reinterpret_cast<unsigned char*>(destination);
  for (size_t i = 0; i < units.size(); ++i) out += compunicode::encodeUnit(units[i], out);
  *out = 0;
  return static_cast<uint32_t>(needed);
}

ZMX_EXPORT uint32_t ZMX_CALL zmxucdCompUnicodeToLocal(const char* source, char* destination, uint32_t size,
                                                      uint32_t flags, uint32_t reserved) {
  if (!accepted(flags, reserved)) return 0;
  const char* text = source == nullptr ? "" : source;
  uint32_t written = 0;
  if (asciiToLocal(reinterpret_cast<const unsigned char*>(text), destination, size, &written)) return written;
  zmxucd::Units units;
  if (!decodeCompUnicode(reinterpret_cast<const unsigned char*>(text), &units)) return 0;
  zmxucd::Bytes local;
  if (!zmxucd::unitsToLocal(units.data(), units.size(), &local)) return 0;
  // A code page whose text holds a zero byte cannot be handed back as one
  // zero-terminated text.
  if (local.size() != 0 && std::memchr(local.data(), 0, local.size()) != nullptr) return 0;
  const uint64_t needed = local.size() + uint64_t{1};
  if (needed > UINT32_MAX) return 0;
  if (destination == nullptr) return static_cast<uint32_t>(needed);
  if (size < needed) return 0;
  if (local.size() != 0) std::memcpy(destination, local.data(), local.size());
  destination[local.size()] = 0;
  return static_cast<uint32_t>(needed);
}

ZMX_EXPORT uint32_t ZMX_CALL zmxucdLocalToUtf16(const char* source, uint16_t* destination, uint32_t size,
                                                uint32_t flags, uint32_t reserved) {
  if (!accepted(flags, reserved)) return 0;
  zmxucd::Units units;
  if (!sourceToUnits(source, &units)) return 0;
  const uint64_t needed = units.size() + uint64_t{1};
  if (needed > UINT32_MAX) return 0;
  if (destination == nullptr) return static_cast<uint32_t>(needed);
  if (size < needed) return 0;
  if (units.size() != 0) std::memcpy(destination, units.data(), units.size() * sizeof(uint16_t));
  destination[units.size()] = 0;
  return static_cast<uint32_t>(needed);
}
