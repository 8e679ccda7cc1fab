// utf8ToCompUnicode in place, on a heap buffer of exactly the text and its
// terminator, so ASan sees any read past the zero or write past the buffer.
// The result must equal the out-of-place model: a write that ran ahead of
// the read position would have spoilt input still to be read. And valid
// UTF-8 of the 16-bit range must decode back to the code units it came from.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/text/reference.h"
#include "text/compunicode.h"
#include "text/str.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  {
    Str s(text.c_str());
    const char* buffer = s.text();
    const uint32_t capacity = s.capacity();
    ZMX_FUZZ_CHECK(s.utf8ToCompUnicode() == 1);
    ZMX_FUZZ_CHECK(s.text() == buffer);
    ZMX_FUZZ_CHECK(s.capacity() == capacity);
    ZMX_FUZZ_CHECK(reference::utf8ToCompUnicode(text) == s.text());
  }

  // The same bytes read as little-endian code units; zero units left out.
  std::vector<uint16_t> units;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const uint16_t u = static_cast<uint16_t>(data[i] | data[i + 1] << 8);
    if (u != 0) units.push_back(u);
  }
  Str s(reference::utf8Of(units).c_str());
  s.utf8ToCompUnicode();
  std::vector<uint16_t> back;
  const auto* in = reinterpret_cast<const unsigned char*>(s.text());
  for (;;) {
    uint16_t u = 0;
    const size_t n = compunicode::decodeUnit(in, &u);
    if (n == 0) break;
    ZMX_FUZZ_CHECK(n == compunicode::unitSize(u));
    back.push_back(u);
    in += n;
  }
  ZMX_FUZZ_CHECK(back == units);
  return 0;
}
