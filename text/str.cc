#include "text/str.h"

#include <cstdlib>
#include <cstring>

#include "platform/memory.h"
#include "text/compunicode.h"
#include "text/ucd.h"
#include "text/utf8.h"
#include "text/zmxucd32.h"

namespace {

// Read wherever an operation is given no text.
const char kEmptyText[1] = {0};
// What at() hands out for an index outside the buffer. Callers write through
// it (to cut a text short), so it is set back to zero each time it is handed
// out, and it is apart from kEmptyText so such a write never alters that.
char sharedZero = 0;

// Sizes are computed in 64 bits: a request that does not fit the 32-bit
// capacity fails like an allocation that the heap refuses, and is noted as
// one.
char* allocate(uint64_t size) {
  if (size == 0) return nullptr;
  if (size > UINT32_MAX) {
    platform::noteNoMemory();
    return nullptr;
  }
  return static_cast<char*>(platform::allocate(static_cast<size_t>(size)));
}

// floor(3n/2): a new buffer takes half again what is needed.
uint64_t grown(uint64_t needed) { return needed * 3 / 2; }

}  // namespace

Str::Str(const char* text) : capacity_(0), buffer_(nullptr) {
  if (text == nullptr) text = kEmptyText;
  const uint64_t n = std::strlen(text) + uint64_t{1};
  buffer_ = allocate(n);
  if (buffer_ == nullptr) return;  // no buffer: length 0, at() gives the shared zero
  std::memcpy(buffer_, text, static_cast<size_t>(n));
  capacity_ = static_cast<uint32_t>(n);
}

Str::~Str() { std::free(buffer_); }

uint32_t Str::length() const { return buffer_ == nullptr ? 0 : static_cast<uint32_t>(std::strlen(buffer_)); }

char& Str::at(uint32_t index) {
  if (buffer_ != nullptr && index < capacity_) return buffer_[index];
  sharedZero = 0;
  return sharedZero;
}

// On an allocation failure assign and append leave the Str as it was: the
// old text is more use to the caller than none.
Str& Str::assign(const char* text) {
  if (text == nullptr) text = kEmptyText;
  const uint64_t n = std::strlen(text) + uint64_t{1};
  if (n > capacity_ || 2 * n < capacity_) {
    const uint64_t size = grown(n);
    char* fresh = allocate(size);
    if (fresh == nullptr) return *this;
    std::free(buffer_);
    buffer_ = fresh;
    capacity_ = static_cast<uint32_t>(size);
  }
  std::memcpy(buffer_, text, static_cast<size_t>(n));
  return *this;
}

Str& Str::append(const char* text) {
  if (text == nullptr) text = kEmptyText;
  const uint64_t own = length();
  const uint64_t add = std::strlen(text);
  const uint64_t total = own + add + 1;
  if (total > capacity_) {
    const uint64_t size = grown(total);
    char* fresh = allocate(size);
    if (fresh == nullptr) return *this;
    if (buffer_ != nullptr) {
      std::memcpy(fresh, buffer_, static_cast<size_t>(own + 1));
    } else {
      fresh[0] = 0;
    }
    std::free(buffer_);
    buffer_ = fresh;
    capacity_ = static_cast<uint32_t>(size);
  }
  std::memcpy(buffer_ + own, text, static_cast<size_t>(add + 1));
  return *this;
}

namespace {

using ByteEntry = uint32_t(ZMX_CALL*)(const char*, char*, uint32_t, uint32_t, uint32_t);

// Two calls: the size query, then the conversion into a buffer of exactly
// that size. The second call's result is not looked at.
char* convertBytes(ByteEntry entry, const char* source, uint32_t* size) {
  *size = entry(source, nullptr, 0, kZmxucdFlags, kZmxucdReserved);
  if (*size == 0) return nullptr;  // refused: *size stays 0
  char* fresh = allocate(*size);
  if (fresh == nullptr) return nullptr;
  entry(source, fresh, *size, kZmxucdFlags, kZmxucdReserved);
  // The text must end inside its buffer whatever the library wrote.
  fresh[*size - 1] = 0;
  return fresh;
}

// Replaces the buffer by its conversion through one of the byte entries;
// on failure the buffer and capacity stay as they were, and refused says
// whether the library refused the text (rather than memory running out). A
// Str without buffer has nothing to convert: 0, and the library is not
// called.
int32_t replaceThrough(ByteEntry entry, char*& buffer, uint32_t& capacity, bool* refused = nullptr) {
  if (buffer == nullptr) return 0;
  uint32_t size = 0;
  char* fresh = convertBytes(entry, buffer, &size);
  if (refused) *refused = size == 0;
  if (fresh == nullptr) return 0;
  std::free(buffer);
  buffer = fresh;
  capacity = size;
  return 1;
}

}  // namespace

int32_t Str::toCompUnicode() { return replaceThrough(ucd::entries().localToCompUnicode, buffer_, capacity_); }

// A CompUnicode text that the library refuses (a character the local code
// page cannot carry, under a library that gives no default character, or
// groups that are not CompUnicode) must not be taken for local text: its
// groups are bytes of the writer's choosing (the group of '(' is a line
// feed, that of 'H' a tab). It is read by the tool's own decoder instead,
// rewritten in place (one code unit takes at least one group, so the text
// only shrinks): ASCII stays, every other code unit becomes '?', which every
// local code page carries, and so does a code unit cut short.
int32_t Str::fromCompUnicode() {
  bool refused = false;
  if (replaceThrough(ucd::entries().compUnicodeToLocal, buffer_, capacity_, &refused)) return 1;
  if (!refused) return 0;
  unsigned char* const bytes = reinterpret_cast<unsigned char*>(buffer_);
  size_t read = 0;
  size_t write = 0;
  for (;;) {
    uint16_t unit = 0;
    const size_t used = compunicode::decodeUnit(bytes + read, &unit);
    if (used == 0) break;
    read += used;
    // A last group that still asks for more was cut short by the
    // terminator: its bits are no character either.
    const bool cutShort = (bytes[read - 1] & compunicode::kMore) != 0;
    bytes[write++] = !cutShort && unit != 0 && unit < 0x80 ? static_cast<unsigned char>(unit) : '?';
  }
  bytes[write] = 0;
  return 0;
}

void Str::replaceControls() {
  if (buffer_ == nullptr) return;
  for (char* p = buffer_; *p; ++p) {
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) *p = '?';
  }
}

// Without a buffer, as above: 0 and no call.
int32_t Str::toUtf8() {
  if (buffer_ == nullptr) return 0;
  const auto entry = ucd::entries().localToUtf16;
  const uint32_t count = entry(buffer_, nullptr, 0, kZmxucdFlags, kZmxucdReserved);
  if (count == 0) return 0;
  // Zero-filled, so units the library leaves unwritten read as zero.
  uint16_t* units = nullptr;
  if (count <= UINT32_MAX / 2) units = static_cast<uint16_t*>(platform::allocateZeroed(count, sizeof(uint16_t)));
  if (units == nullptr) {
    if (count > UINT32_MAX / 2) platform::noteNoMemory();
    return 0;
  }
  entry(buffer_, units, count, kZmxucdFlags, kZmxucdReserved);

  // The last of the count units is the terminator, written as the one zero
  // byte that ends the UTF-8 text even if the library left it non-zero.
  uint64_t size = 1;
  for (uint32_t i = 0; i + 1 < count; ++i) size += utf8::unitSize(units[i]);
  char* fresh = allocate(size);
  if (fresh == nullptr) {
    std::free(units);
    return 0;
  }
  unsigned char* out = reinterpret_cast<unsigned char*>(fresh);
  for (uint32_t i = 0; i + 1 < count; ++i) out += utf8::encodeUnit(units[i], out);
  *out = 0;
  std::free(units);
  std::free(buffer_);
  buffer_ = fresh;
  capacity_ = static_cast<uint32_t>(size);
  return 1;
}

// Rewritten in place: the write position never passes the read position,
// since one input byte gives one group, two give a code unit below 0x800 (at
// most two groups) and three give at most three groups.
//
// A sequence that the terminator cuts short (a lead byte 0xC0-0xDF with
// nothing behind it, or a three-byte lead with fewer than two bytes behind
// it) is dropped: the text ends where that sequence began. Nothing past the
// terminator is read.
//
// A code unit 0 (the overlong C0 80, or E0 80 80) is written as its one
// group, a zero byte, so the converted text ends there.
int32_t Str::utf8ToCompUnicode() {
  if (buffer_ == nullptr) return 1;
  unsigned char* const bytes = reinterpret_cast<unsigned char*>(buffer_);
  size_t read = 0;
  size_t write = 0;
  for (;;) {
    uint16_t unit = 0;
    const size_t used = utf8::decodeUnit(bytes + read, &unit);
    if (used == 0) break;
    read += used;
    write += compunicode::encodeUnit(unit, bytes + write);
  }
  bytes[write] = 0;
  return 1;
}
