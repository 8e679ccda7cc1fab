// The local code page on Linux: the character set of the locale that the
// environment names for LC_CTYPE (LC_ALL, LC_CTYPE, LANG), looked up anew on
// every call and without touching the process's own locale, much as the
// ANSI code page on Windows does not follow the C runtime's setlocale. A
// locale that is not installed counts as "C". "C" and "POSIX" give ASCII
// (glibc's ANSI_X3.4-1968), so every byte from 0x80 up fails; C.UTF-8 and
// the other UTF-8 locales give UTF-8.
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "substitutes/zmxucd32/codepage.h"

namespace zmxucd {

namespace {

// How a conversion through iconv ended. A text the character set cannot
// carry and a character set that cannot be opened (but for want of memory)
// are both kRefused; only kNoMemory stops the caller's fallback to
// converting piece by piece.
enum class Outcome { kConverted, kRefused, kNoMemory };

// A zero-terminated copy of text in memory from malloc; null when there is
// none left.
char* copyOf(const char* text, size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

// The name, in memory from malloc; null when there is none left. (A locale
// that glibc could not load for want of memory looks to newlocale like one
// that is not installed, and glibc keeps it so for the rest of the process:
// nothing here can tell the two apart.)
char* lookUpCodeset() {
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) loc = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return copyOf("ANSI_X3.4-1968", 14);
  const char* name = nl_langinfo_l(CODESET, loc);
  char* copy = copyOf(name, std::strlen(name));
  freelocale(loc);
  return copy;
}

// The environment's LC_ALL, LC_CTYPE and LANG joined by line feeds, an
// unset one counting as empty.
bool environmentKey(Bytes* key) {
  const char* const names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  key->clear();
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value == nullptr) value = "";
    if (name != names[0] && !key->push('\n')) return false;
    if (!key->append(value, std::strlen(value))) return false;
  }
  return true;
}

// newlocale reads locale files each time; the answer is kept for as long as
// the three variables that decide it stay the same. Plain data, set up
// before any code runs and never torn down, so that a conversion made while
// the process ends still finds it; what it points to is never freed but on
// a change.
struct CodesetCache {
  pthread_mutex_t guard;
  char* key;
  size_t keyLength;
  char* codeset;  // null until the first look-up
};

CodesetCache codesetCache = {PTHREAD_MUTEX_INITIALIZER, nullptr, 0, nullptr};

// The local character set's name, zero-terminated, into codeset.
bool localCodeset(Bytes* codeset) {
  Bytes now;
  if (!environmentKey(&now)) return false;
  CodesetCache& cache = codesetCache;
  pthread_mutex_lock(&cache.guard);
  bool ok = true;
  if (cache.codeset == nullptr || cache.codeset[0] == 0 || now.size() != cache.keyLength ||
      std::memcmp(now.data(), cache.key, now.size()) != 0) {
    char* key = copyOf(now.data(), now.size());
    char* name = key == nullptr ? nullptr : lookUpCodeset();
    ok = name != nullptr;
    if (ok) {
      std::free(cache.key);
      std::free(cache.codeset);
      cache.key = key;
      cache.keyLength = now.size();
      cache.codeset = name;
    } else {
      std::free(key);
    }
  }
  if (ok) {
    codeset->clear();
    ok = codeset->append(cache.codeset, std::strlen(cache.codeset) + 1);
  }
  pthread_mutex_unlock(&cache.guard);
  return ok;
}

// All of in into out through cd, with the closing shift sequence of a
// stateful character set.
Outcome convert(iconv_t cd, const char* in, size_t inLength, Bytes* out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a failed conversion may have left a shift state
  if (inLength > (SIZE_MAX - 16) / 4 || !out->resize(inLength * 4 + 16)) return Outcome::kNoMemory;
  char* src = const_cast<char*>(in);
  size_t srcLeft = inLength;
  size_t done = 0;
  for (bool flushing = false;;) {
    char* dst = out->data() + done;
    size_t dstLeft = out->size() - done;
    const size_t r = flushing ? iconv(cd, nullptr, nullptr, &dst, &dstLeft) : iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    done = out->size() - dstLeft;
    if (r != static_cast<size_t>(-1)) {
      if (flushing) break;
      flushing = true;
      continue;
    }
    if (errno != E2BIG) return Outcome::kRefused;  // EILSEQ or a cut sequence (EINVAL)
    if (out->size() > SIZE_MAX / 2 || !out->resize(out->size() * 2)) return Outcome::kNoMemory;
  }
  out->resize(done);
  return Outcome::kConverted;
}

// One direction's iconv descriptor, kept for as long as the local character
// set stays the same: opening one costs more than converting a node's name.
// Plain data like the codeset cache, for the same reason.
struct Direction {
  bool toUnits;
  pthread_mutex_t guard;
  bool open;
  iconv_t cd;
  char* codeset;  // the character set cd was opened for
};

Direction toUnitsDirection = {true, PTHREAD_MUTEX_INITIALIZER, false, iconv_t(), nullptr};
Direction toLocalDirection = {false, PTHREAD_MUTEX_INITIALIZER, false, iconv_t(), nullptr};

Outcome run(Direction& d, const char* in, size_t inLength, Bytes* out) {
  Bytes codeset;
  if (!localCodeset(&codeset)) return Outcome::kNoMemory;
  pthread_mutex_lock(&d.guard);
  Outcome outcome = Outcome::kConverted;
  if (!d.open || std::strcmp(codeset.data(), d.codeset) != 0) {
    char* name = copyOf(codeset.data(), codeset.size() - 1);
    if (name == nullptr) {
      outcome = Outcome::kNoMemory;
    } else {
      if (d.open) iconv_close(d.cd);
      std::free(d.codeset);
      d.codeset = name;
      d.cd = d.toUnits ? iconv_open("UTF-16LE", name) : iconv_open(name, "UTF-16LE");
      d.open = d.cd != reinterpret_cast<iconv_t>(-1);
      if (!d.open) outcome = errno == ENOMEM ? Outcome::kNoMemory : Outcome::kRefused;
    }
  }
  if (outcome == Outcome::kConverted) outcome = convert(d.cd, in, inLength, out);
  pthread_mutex_unlock(&d.guard);
  return outcome;
}

// Every character set glibc gives a locale holds ASCII as ASCII, so text
// of ASCII alone converts the same whatever the locale: it is copied, with
// no look at the environment and no iconv (most node names are ASCII).
template <typename T>
bool isAscii(const T* text, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (static_cast<uint32_t>(text[i]) >= 0x80) return false;  // a negative char too
  }
  return true;
}

}  // namespace

bool localToUnits(const char* text, size_t length, Units* units) {
  units->clear();
  if (isAscii(text, length)) {
    if (!units->resize(length)) return false;
    for (size_t i = 0; i < length; ++i) units->data()[i] = static_cast<unsigned char>(text[i]);
    return true;
  }
  Bytes bytes;
  if (run(toUnitsDirection, text, length, &bytes) != Outcome::kConverted || bytes.size() % 2 != 0) return false;
  if (!units->resize(bytes.size() / 2)) return false;
  for (size_t i = 0; i < units->size(); ++i) {
    units->data()[i] = static_cast<uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                             static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  return true;
}

namespace {

bool littleEndian(const uint16_t* units, size_t count, Bytes* bytes) {
  if (count > SIZE_MAX / 2 || !bytes->resize(count * 2)) return false;
  for (size_t i = 0; i < count; ++i) {
    bytes->data()[2 * i] = static_cast<char>(units[i] & 0xFF);
    bytes->data()[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
  return true;
}

bool isHighSurrogate(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

bool unitsToLocal(const uint16_t* units, size_t count, Bytes* text) {
  text->clear();
  if (isAscii(units, count)) {
    if (!text->resize(count)) return false;
    for (size_t i = 0; i < count; ++i) text->data()[i] = static_cast<char>(units[i]);
    return true;
  }
  Bytes bytes;
  if (!littleEndian(units, count, &bytes)) return false;
  const Outcome whole = run(toLocalDirection, bytes.data(), bytes.size(), text);
  if (whole != Outcome::kRefused) return whole == Outcome::kConverted;
  // Something in it the character set cannot carry: character by character
  // (a surrogate pair is one), each that fails becoming '?'. A character set
  // that converts nothing at all (none could be opened) still fails.
  text->clear();
  Bytes piece;
  bool any = false;
  for (size_t i = 0; i < count;) {
    const size_t n = isHighSurrogate(units[i]) && i + 1 < count && isLowSurrogate(units[i + 1]) ? 2 : 1;
    bool appended = false;
    if (units[i] < 0x80) {
      appended = text->push(static_cast<char>(units[i]));
      any = true;
    } else {
      if (!littleEndian(&units[i], n, &bytes)) return false;
      const Outcome one = run(toLocalDirection, bytes.data(), bytes.size(), &piece);
      if (one == Outcome::kNoMemory) return false;
      if (one == Outcome::kConverted) {
        appended = text->append(piece.data(), piece.size());
        any = true;
      } else {
        appended = text->push('?');
      }
    }
    if (!appended) return false;
    i += n;
  }
  return any || run(toLocalDirection, "", 0, &piece) == Outcome::kConverted;
}

}  // namespace zmxucd
