// Str: the tool's owned, zero-terminated 8-bit text and the size of its
// buffer. It does not know which form its bytes are in (local code page,
// CompUnicode or UTF-8); its user does.
#pragma once

#include <cstdint>

class Str {
 public:
  // A copy of text; null counts as the empty text. capacity = length + 1.
  explicit Str(const char* text = nullptr);
  virtual ~Str();
  Str(const Str&) = delete;
  Str& operator=(const Str&) = delete;

  // The buffer, or null when there is none.
  const char* text() const { return buffer_; }
  // Bytes before the terminator, counted each time; 0 without a buffer.
  uint32_t length() const;
  uint32_t capacity() const { return capacity_; }
  // The byte at index when index < capacity, else the shared zero byte (a
  // writable byte apart from the empty text).
  char& at(uint32_t index);

  // Growth rule: a new buffer takes floor(3n/2) bytes. assign reallocates
  // when n > capacity or 2n < capacity; append only ever grows. When memory
  // runs out both leave the Str as it was (the constructor leaves it
  // without buffer), and the refusal is noted for the process
  // (platform/memory.h), so the tool never prints the stale text.
  Str& assign(const char* text);
  Str& append(const char* text);

  // Conversions of the buffer in place; 1 on success, 0 with the Str left
  // byte for byte as it was. The three library conversions also return 0
  // for a Str without buffer and when memory runs out. utf8ToCompUnicode
  // drops a multi-byte sequence that the terminator cuts short.
  // fromCompUnicode never leaves CompUnicode behind as local text: a text
  // that the library refuses becomes the tool's own reading of it, ASCII as
  // it is and every other code unit a '?' (still 0).
  int32_t toCompUnicode();      // local code page -> CompUnicode (ZMXUCD32 #8)
  int32_t fromCompUnicode();    // CompUnicode -> local code page (ZMXUCD32 #5)
  int32_t toUtf8();             // local code page -> UTF-8 (ZMXUCD32 #3 + our step)
  int32_t utf8ToCompUnicode();  // UTF-8 -> CompUnicode, rewritten in place; always 1

  // Every control byte (below 0x20, and 0x7F) of a local text becomes '?'.
  // No lead byte of a double-byte code page is followed by a trail byte in
  // that range, so no character is cut.
  void replaceControls();

 protected:
  uint32_t capacity_;
  char* buffer_;
};
