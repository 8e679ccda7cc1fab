// The local 8-bit code page of our ZMXUCD32 substitute, one file per
// operating system: codepage-win32.cc (the ANSI code page) and
// codepage-posix.cc (the character set of the environment's locale).
//
// The library carries no C++ runtime: the tool loads it at every start, and
// a copy of the runtime linked in (its exception pool, error categories,
// thread-local set-up, relocations) cost about 45 microseconds of each
// start on Linux. So it has no library containers, no new, no exceptions
// and no guarded statics; memory comes from malloc, and running out of it
// is a failure like any other: the entry answers 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zmxucd {

// A growable run of T (bytes, or UTF-16 code units) that owns its memory.
// Every step that needs more memory returns false when there is none, and
// leaves the run as it was.
template <typename T>
class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { std::free(data_); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  const T& operator[](size_t i) const { return data_[i]; }

  void clear() { size_ = 0; }

  // The first count elements kept, any new ones left unset.
  bool resize(size_t count) {
    if (!reserve(count)) return false;
    size_ = count;
    return true;
  }

  bool append(const T* from, size_t count) {
    if (count > SIZE_MAX / sizeof(T) - size_ || !reserve(size_ + count)) return false;
    if (count != 0) std::memcpy(data_ + size_, from, count * sizeof(T));
    size_ += count;
    return true;
  }

  bool push(T value) { return append(&value, 1); }

 private:
  // At least doubles, so that pushing one element at a time stays linear.
  bool reserve(size_t count) {
    if (count <= capacity_) return true;
    size_t capacity = capacity_ < 8 ? 8 : capacity_;
    while (capacity < count) capacity = capacity > SIZE_MAX / 2 ? count : capacity * 2;
    if (capacity > SIZE_MAX / sizeof(T)) return false;
    void* grown = std::realloc(data_, capacity * sizeof(T));
    if (grown == nullptr) return false;
    data_ = static_cast<T*>(grown);
    capacity_ = capacity;
    return true;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

using Bytes = Buffer<char>;
using Units = Buffer<uint16_t>;

// Local text of length bytes (no zero among them) to UTF-16 code units in
// units, which it replaces. False when a byte sequence is not a character
// of the code page or has no UTF-16 mapping, or memory ran out.
bool localToUnits(const char* text, size_t length, Units* units);

// count UTF-16 code units to local text in text, which it replaces, as the
// system's own conversion makes it: a character the code page cannot carry,
// and a surrogate that is not part of a pair, become the default character
// '?'. No best-fit character is put in its place (a full-width solidus must
// not become a '\\' nor an accented letter its base letter); a pair stands
// for one character and gives one '?'. False only when the code page itself
// cannot be used, or memory ran out.
bool unitsToLocal(const uint16_t* units, size_t count, Bytes* text);

}  // namespace zmxucd
