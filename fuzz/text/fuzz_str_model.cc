// Str under a random sequence of operations against a model: the text as a
// std::string and the capacity by the growth rule. The conversions are
// modelled by calling our ZMXUCD32 directly (in the UTF-8 locale) and by
// the out-of-place utf8ToCompUnicode of reference.h.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/text/reference.h"
#include "text/str.h"
#include "text/zmxucd32.h"

namespace {

struct Model {
  std::string text;
  uint32_t capacity;
};

using ByteEntry = uint32_t(ZMX_CALL*)(const char*, char*, uint32_t, uint32_t, uint32_t);

void libraryConversion(ByteEntry entry, Model* m) {
  const uint32_t size = entry(m->text.c_str(), nullptr, 0, kZmxucdFlags, kZmxucdReserved);
  if (size == 0) return;
  std::vector<char> out(size);
  entry(m->text.c_str(), out.data(), size, kZmxucdFlags, kZmxucdReserved);
  m->text = out.data();
  m->capacity = size;
}

void utf8Conversion(Model* m) {
  const uint32_t count = zmxucdLocalToUtf16(m->text.c_str(), nullptr, 0, kZmxucdFlags, kZmxucdReserved);
  if (count == 0) return;
  std::vector<uint16_t> units(count);
  zmxucdLocalToUtf16(m->text.c_str(), units.data(), count, kZmxucdFlags, kZmxucdReserved);
  units.pop_back();
  m->text = reference::utf8Of(units);
  m->capacity = static_cast<uint32_t>(m->text.size() + 1);
}

void check(Str& s, const Model& m) {
  ZMX_FUZZ_CHECK(s.text() != nullptr);
  ZMX_FUZZ_CHECK(m.text == s.text());
  ZMX_FUZZ_CHECK(s.length() == m.text.size());
  ZMX_FUZZ_CHECK(s.capacity() == m.capacity);
  ZMX_FUZZ_CHECK(s.capacity() >= s.length() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("LC_ALL", "C.UTF-8", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool none = in.ConsumeBool();
  std::string first = in.ConsumeRandomLengthString(32);
  first = first.c_str();
  Str s(none ? nullptr : first.c_str());
  Model m{none ? std::string() : first, static_cast<uint32_t>((none ? 0 : first.size()) + 1)};
  check(s, m);

  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange<int>(0, 8)) {
      case 0:
      case 1: {
        const bool append = in.ConsumeBool();
        const bool null = in.ConsumeProbability<float>() < 0.1f;
        std::string t = in.ConsumeRandomLengthString(48);
        t = t.c_str();
        if (null) t.clear();
        if (append) {
          s.append(null ? nullptr : t.c_str());
          const uint64_t total = m.text.size() + t.size() + 1;
          m.capacity = reference::capacityAfterAppend(m.capacity, static_cast<uint32_t>(total));
          m.text += t;
        } else {
          s.assign(null ? nullptr : t.c_str());
          m.capacity = reference::capacityAfterAssign(m.capacity, static_cast<uint32_t>(t.size() + 1));
          m.text = t;
        }
        break;
      }
      case 2: {  // read anywhere: the text, the terminator, or the shared zero
        const uint32_t index =
            in.ConsumeBool() ? in.ConsumeIntegral<uint32_t>() : in.ConsumeIntegralInRange<uint32_t>(0, m.capacity + 2);
        const char c = s.at(index);
        if (index < m.text.size()) ZMX_FUZZ_CHECK(c == m.text[index]);
        if (index == m.text.size() || index >= m.capacity) ZMX_FUZZ_CHECK(c == 0);
        break;
      }
      case 3: {  // write through at: inside the text, or to the shared zero byte
        const uint32_t index = in.ConsumeIntegralInRange<uint32_t>(0, m.capacity + 2);
        const char c = static_cast<char>(in.ConsumeIntegral<uint8_t>());
        if (index < m.text.size()) {
          s.at(index) = c;
          m.text[index] = c;
          m.text = m.text.c_str();  // a zero cuts the text there
        } else if (index >= m.capacity) {
          s.at(index) = c;
          ZMX_FUZZ_CHECK(s.at(index + 1u) == 0);
        }
        break;
      }
      case 4:
        s.toCompUnicode();
        libraryConversion(zmxucdLocalToCompUnicode, &m);
        break;
      case 5:
        s.fromCompUnicode();
        if (zmxucdCompUnicodeToLocal(m.text.c_str(), nullptr, 0, kZmxucdFlags, kZmxucdReserved) == 0) {
          m.text = reference::asciiReading(m.text);  // refused: read in place, the capacity kept
        } else {
          libraryConversion(zmxucdCompUnicodeToLocal, &m);
        }
        break;
      case 6:
        s.toUtf8();
        utf8Conversion(&m);
        break;
      case 7:
      case 8:
        s.utf8ToCompUnicode();
        m.text = reference::utf8ToCompUnicode(m.text);
        break;
    }
    check(s, m);
  }
  return 0;
}
