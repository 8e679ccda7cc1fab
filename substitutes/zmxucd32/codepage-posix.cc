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

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "substitutes/zmxucd32/codepage.h"

namespace zmxucd {

namespace {

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : value;
}

std::string lookUpCodeset() {
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) loc = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return "ANSI_X3.4-1968";
  std::string name = nl_langinfo_l(CODESET, loc);
  freelocale(loc);
  return name;
}

// newlocale reads locale files each time; the answer is kept for as long as
// the three variables that decide it stay the same.
std::string localCodeset() {
  static std::mutex guard;
  static std::string key;
  static std::string codeset;
  const std::string now =
      environmentValue("LC_ALL") + '\n' + environmentValue("LC_CTYPE") + '\n' + environmentValue("LANG");
  std::lock_guard<std::mutex> lock(guard);
  if (codeset.empty() || now != key) {
    codeset = lookUpCodeset();
    key = now;
  }
  return codeset;
}

// All of in into out through cd, with the closing shift sequence of a
// stateful character set; false on a sequence that cannot be converted.
bool convert(iconv_t cd, const std::string& in, std::string* out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a failed conversion may have left a shift state
  std::string buffer(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  size_t done = 0;
  for (bool flushing = false;;) {
    char* dst = &buffer[done];
    size_t dstLeft = buffer.size() - done;
    const size_t r = flushing ? iconv(cd, nullptr, nullptr, &dst, &dstLeft) : iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    done = buffer.size() - dstLeft;
    if (r != static_cast<size_t>(-1)) {
      if (flushing) break;
      flushing = true;
      continue;
    }
    if (errno != E2BIG) return false;  // EILSEQ or a cut sequence (EINVAL)
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(done);
  *out = std::move(buffer);
  return true;
}

// One direction's iconv descriptor, kept for as long as the local character
// set stays the same: opening one costs more than converting a node's name.
// Allocated once and never freed, so that a conversion made while static
// objects are destroyed still finds it.
class Direction {
 public:
  explicit Direction(bool toUnits) : toUnits_(toUnits) {}

  bool run(const std::string& in, std::string* out) {
    const std::string codeset = localCodeset();
    std::lock_guard<std::mutex> lock(guard_);
    if (!ok() || codeset != codeset_) {
      if (ok()) iconv_close(cd_);
      cd_ = toUnits_ ? iconv_open("UTF-16LE", codeset.c_str()) : iconv_open(codeset.c_str(), "UTF-16LE");
      codeset_ = codeset;
      if (!ok()) return false;
    }
    return convert(cd_, in, out);
  }

 private:
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  const bool toUnits_;
  std::mutex guard_;
  std::string codeset_;
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

// Every character set glibc gives a locale holds ASCII as ASCII, so text
// of ASCII alone converts the same whatever the locale: it is copied, with
// no look at the environment and no iconv (most node names are ASCII).
template <typename From, typename To>
bool copyAscii(const From& from, To* to) {
  for (auto c : from) {
    if (static_cast<uint32_t>(c) >= 0x80) return false;
  }
  to->assign(from.begin(), from.end());
  return true;
}

}  // namespace

bool localToUnits(const std::string& text, std::u16string* units) {
  if (copyAscii(text, units)) return true;
  static Direction& toUnits = *new Direction(true);
  std::string bytes;
  if (!toUnits.run(text, &bytes) || bytes.size() % 2 != 0) return false;
  units->clear();
  for (size_t i = 0; i < bytes.size(); i += 2) {
    units->push_back(
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return true;
}

namespace {

std::string littleEndian(const char16_t* units, size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) {
    bytes.push_back(static_cast<char>(units[i] & 0xFF));
    bytes.push_back(static_cast<char>(units[i] >> 8));
  }
  return bytes;
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

bool unitsToLocal(const std::u16string& units, std::string* text) {
  if (copyAscii(units, text)) return true;
  static Direction& toLocal = *new Direction(false);
  if (toLocal.run(littleEndian(units.data(), units.size()), text)) return true;
  // Something in it the character set cannot carry: character by character
  // (a surrogate pair is one), each that fails becoming '?'. A character set
  // that converts nothing at all (none could be opened) still fails.
  std::string out;
  bool any = false;
  for (size_t i = 0; i < units.size();) {
    const size_t n = isHighSurrogate(units[i]) && i + 1 < units.size() && isLowSurrogate(units[i + 1]) ? 2 : 1;
    std::string piece;
    if (units[i] < 0x80) {
      piece.assign(1, static_cast<char>(units[i]));
      any = true;
    } else if (toLocal.run(littleEndian(&units[i], n), &piece)) {
      any = true;
    } else {
      piece = "?";
    }
    out += piece;
    i += n;
  }
  std::string none;
  if (!any && !toLocal.run(std::string(), &none)) return false;
  *text = std::move(out);
  return true;
}

}  // namespace zmxucd
