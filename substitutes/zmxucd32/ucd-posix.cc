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
#include <cstdlib>
#include <mutex>
#include <string>

#include "substitutes/zmxucd32/local.h"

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
  const std::string now = environmentValue("LC_ALL") + '\n' + environmentValue("LC_CTYPE") + '\n' +
                          environmentValue("LANG");
  std::lock_guard<std::mutex> lock(guard);
  if (codeset.empty() || now != key) {
    codeset = lookUpCodeset();
    key = now;
  }
  return codeset;
}

// Owns an iconv descriptor.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // All of in into out, with the closing shift sequence of a stateful
  // character set; false on a sequence that cannot be converted.
  bool run(const std::string& in, std::string* out) {
    std::string buffer(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t done = 0;
    for (bool flushing = false;;) {
      char* dst = &buffer[done];
      size_t dstLeft = buffer.size() - done;
      const size_t r = flushing ? iconv(cd_, nullptr, nullptr, &dst, &dstLeft)
                                : iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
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

 private:
  iconv_t cd_;
};

}  // namespace

bool localToUnits(const std::string& text, std::u16string* units) {
  Converter conv("UTF-16LE", localCodeset());
  std::string bytes;
  if (!conv.ok() || !conv.run(text, &bytes) || bytes.size() % 2 != 0) return false;
  units->clear();
  for (size_t i = 0; i < bytes.size(); i += 2) {
    units->push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return true;
}

bool unitsToLocal(const std::u16string& units, std::string* text) {
  Converter conv(localCodeset(), "UTF-16LE");
  if (!conv.ok()) return false;
  std::string bytes;
  for (char16_t u : units) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return conv.run(bytes, text);
}

}  // namespace zmxucd
