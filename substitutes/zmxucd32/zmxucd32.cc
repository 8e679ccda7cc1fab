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
//   the terminator, has more than three groups, or comes to zero.
#include <cstring>
#include <string>

#include "platform/callconv.h"
#include "substitutes/zmxucd32/codepage.h"
#include "text/compunicode.h"
#include "text/zmxucd32.h"

namespace {

bool accepted(uint32_t flags, uint32_t reserved) { return flags == kZmxucdFlags && reserved == kZmxucdReserved; }

std::string sourceText(const char* source) { return source == nullptr ? std::string() : source; }

bool decodeCompUnicode(const unsigned char* in, std::u16string* units) {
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
    if (unit == 0) return false;
    units->push_back(static_cast<char16_t>(unit));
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
  std::u16string units;
  if (!zmxucd::localToUnits(sourceText(source), &units)) return 0;
  uint64_t needed = 1;
  for (char16_t u : units) needed += compunicode::unitSize(static_cast<uint16_t>(u));
  if (needed > UINT32_MAX) return 0;
  if (destination == nullptr) return static_cast<uint32_t>(needed);
  if (size < needed) return 0;
  unsigned char* out = reinterpret_cast<unsigned char*>(destination);
  for (char16_t u : units) out += compunicode::encodeUnit(static_cast<uint16_t>(u), out);
  *out = 0;
  return static_cast<uint32_t>(needed);
}

ZMX_EXPORT uint32_t ZMX_CALL zmxucdCompUnicodeToLocal(const char* source, char* destination, uint32_t size,
                                                      uint32_t flags, uint32_t reserved) {
  if (!accepted(flags, reserved)) return 0;
  const char* text = source == nullptr ? "" : source;
  uint32_t written = 0;
  if (asciiToLocal(reinterpret_cast<const unsigned char*>(text), destination, size, &written)) return written;
  std::u16string units;
  if (!decodeCompUnicode(reinterpret_cast<const unsigned char*>(text), &units)) return 0;
  std::string local;
  if (!zmxucd::unitsToLocal(units, &local)) return 0;
  // A code page whose text holds a zero byte cannot be handed back as one
  // zero-terminated text.
  if (local.find('\0') != std::string::npos) return 0;
  const uint64_t needed = local.size() + uint64_t{1};
  if (needed > UINT32_MAX) return 0;
  if (destination == nullptr) return static_cast<uint32_t>(needed);
  if (size < needed) return 0;
  std::memcpy(destination, local.c_str(), static_cast<size_t>(needed));
  return static_cast<uint32_t>(needed);
}

ZMX_EXPORT uint32_t ZMX_CALL zmxucdLocalToUtf16(const char* source, uint16_t* destination, uint32_t size,
                                                uint32_t flags, uint32_t reserved) {
  if (!accepted(flags, reserved)) return 0;
  std::u16string units;
  if (!zmxucd::localToUnits(sourceText(source), &units)) return 0;
  const uint64_t needed = units.size() + uint64_t{1};
  if (needed > UINT32_MAX) return 0;
  if (destination == nullptr) return static_cast<uint32_t>(needed);
  if (size < needed) return 0;
  for (size_t i = 0; i < units.size(); ++i) destination[i] = static_cast<uint16_t>(units[i]);
  destination[units.size()] = 0;
  return static_cast<uint32_t>(needed);
}
