// Our ZMXUCD32 on any text, in the ASCII ("C") or the UTF-8 ("C.UTF-8")
// locale, chosen by the first byte. Each conversion writes exactly what its
// size query announced into a heap buffer of that size, refuses a buffer one
// short without touching it, and a refused conversion leaves a Str as it was
// (a refused CompUnicode text as the tool reads it itself).
// Local -> CompUnicode -> local gives the text back whenever the first step
// succeeds, since the code page then carries it.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/text/reference.h"
#include "text/str.h"
#include "text/zmxucd32.h"

namespace {

using ByteEntry = uint32_t(ZMX_CALL*)(const char*, char*, uint32_t, uint32_t, uint32_t);

// The converted text, or false when the size query refused it.
bool convert(ByteEntry entry, const char* source, std::string* out) {
  const uint32_t size = entry(source, nullptr, 0, kZmxucdFlags, kZmxucdReserved);
  if (size == 0) return false;
  if (size > 1) {
    std::unique_ptr<char[]> shorter(new char[size - 1]);
    std::memset(shorter.get(), 0x55, size - 1);
    ZMX_FUZZ_CHECK(entry(source, shorter.get(), size - 1, kZmxucdFlags, kZmxucdReserved) == 0);
    for (uint32_t i = 0; i + 1 < size; ++i) ZMX_FUZZ_CHECK(shorter[i] == 0x55);
  }
  std::unique_ptr<char[]> exact(new char[size]);
  ZMX_FUZZ_CHECK(entry(source, exact.get(), size, kZmxucdFlags, kZmxucdReserved) == size);
  ZMX_FUZZ_CHECK(exact[size - 1] == 0);
  ZMX_FUZZ_CHECK(std::strlen(exact.get()) == size - 1);
  *out = exact.get();
  return true;
}

bool toUnits(const char* source, std::vector<uint16_t>* units) {
  const uint32_t count = zmxucdLocalToUtf16(source, nullptr, 0, kZmxucdFlags, kZmxucdReserved);
  if (count == 0) return false;
  std::unique_ptr<uint16_t[]> exact(new uint16_t[count]);
  ZMX_FUZZ_CHECK(zmxucdLocalToUtf16(source, exact.get(), count, kZmxucdFlags, kZmxucdReserved) == count);
  ZMX_FUZZ_CHECK(exact[count - 1] == 0);
  for (uint32_t i = 0; i + 1 < count; ++i) ZMX_FUZZ_CHECK(exact[i] != 0);
  units->assign(exact.get(), exact.get() + count - 1);
  return true;
}

// A refused conversion leaves the Str's buffer where it was, holding the
// text (refused: its own reading of a refused CompUnicode text); an accepted
// one holds exactly what the library gave.
void checkStr(int32_t (Str::*conversion)(), const std::string& text, bool ok, const std::string& expected,
              const std::string* refused = nullptr) {
  Str s(text.c_str());
  const char* buffer = s.text();
  const uint32_t capacity = s.capacity();
  const int32_t result = (s.*conversion)();
  ZMX_FUZZ_CHECK(result == (ok ? 1 : 0));
  if (!ok) {
    ZMX_FUZZ_CHECK(s.text() == buffer && s.capacity() == capacity && (refused ? *refused : text) == s.text());
    return;
  }
  ZMX_FUZZ_CHECK(expected == s.text());
  ZMX_FUZZ_CHECK(s.capacity() == expected.size() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  setenv("LC_ALL", (data[0] & 1) ? "C.UTF-8" : "C", 1);
  const std::string text(reinterpret_cast<const char*>(data + 1),
                         strnlen(reinterpret_cast<const char*>(data + 1), size - 1));

  std::string compUnicode;
  const bool encoded = convert(zmxucdLocalToCompUnicode, text.c_str(), &compUnicode);
  checkStr(&Str::toCompUnicode, text, encoded, compUnicode);
  std::vector<uint16_t> units;
  const bool widened = toUnits(text.c_str(), &units);
  ZMX_FUZZ_CHECK(encoded == widened);
  checkStr(&Str::toUtf8, text, widened, reference::utf8Of(units));
  if (encoded) {
    std::string local;
    ZMX_FUZZ_CHECK(convert(zmxucdCompUnicodeToLocal, compUnicode.c_str(), &local));
    ZMX_FUZZ_CHECK(local == text);
  }

  // The same bytes as a CompUnicode text, most of them malformed.
  std::string local;
  const bool decoded = convert(zmxucdCompUnicodeToLocal, text.c_str(), &local);
  const std::string reading = reference::asciiReading(text);
  checkStr(&Str::fromCompUnicode, text, decoded, local, &reading);
  return 0;
}
