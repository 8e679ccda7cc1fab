// Standard output through one buffer of the process's own, over the
// system write of the services table. The C runtime's stream is not used
// for standard output: on Windows it writes a console or NUL one character
// at a time (both are character devices, which it leaves unbuffered), and
// its text mode would need switching off for binary values.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/stdout.h"

namespace platform {
namespace {

// A 1,000-node listing (about 200 KiB) takes a few writes. Windows consoles
// before Windows 8 refuse a single write of much more than 64 KiB, and a
// text grows by its line ends when they become CR LF, so the buffer stays
// well below that.
constexpr size_t kBufferSize = 32 * 1024;

// Constant-initialised (no constructor, no destructor), so it works during
// the static construction and destruction of every other object, whatever
// their order.
struct Buffer {
  char bytes[kBufferSize];
  size_t used;
  // Set once the exit flush has run: from then on every text is written at
  // once, so what static destructors print after it is not lost.
  bool direct;
  // Set once a write was refused (a full disk, a pipe nobody reads).
  bool failed;
};
Buffer out;

void writeOut(const char* bytes, size_t length) {
  if (!services().writeStdout(bytes, length)) out.failed = true;
}

void flushAtExit() {
  flushStdout();
  out.direct = true;
}
// Registered during static initialisation, never while the process exits.
// If this runs before the other static objects are built, the handler runs
// after their destruction; otherwise their later output is written directly.
[[maybe_unused]] const int kRegistered = std::atexit(flushAtExit);

// Bytes that end up in the buffer for a text: each line feed becomes the
// system's line end.
size_t translatedLength(const char* text, size_t length) {
  const size_t extra = std::strlen(kLineEnd) - 1;
  size_t n = length;
  if (extra) {
    for (const char* p = text; (p = static_cast<const char*>(std::memchr(p, '\n', text + length - p))); ++p) {
      n += extra;
    }
  }
  return n;
}

// The runs between line feeds are copied whole.
void copyTranslated(char* to, const char* text, size_t length) {
  const size_t endLength = std::strlen(kLineEnd);
  const char* end = text + length;
  while (text < end) {
    const char* lf = static_cast<const char*>(std::memchr(text, '\n', static_cast<size_t>(end - text)));
    const size_t run = static_cast<size_t>((lf ? lf : end) - text);
    std::memcpy(to, text, run);
    to += run;
    if (!lf) break;
    std::memcpy(to, kLineEnd, endLength);
    to += endLength;
    text = lf + 1;
  }
}

// Puts one piece (a whole line, a value) into the buffer, flushing first when
// it does not fit in what is left, so that a piece is never split between two
// writes unless it is larger than the whole buffer.
void put(const char* bytes, size_t length, bool translate, const char* tail = nullptr) {
  const size_t tailLength = tail ? std::strlen(tail) : 0;
  const size_t need = (translate ? translatedLength(bytes, length) : length) + tailLength;
  if (need > kBufferSize - out.used) flushStdout();
  if (need > kBufferSize) {
    if (!translate) {
      writeOut(bytes, length);
    } else {
      // Larger than the buffer: in buffer-sized pieces.
      for (size_t done = 0; done < length;) {
        size_t take = length - done < kBufferSize / 2 ? length - done : kBufferSize / 2;
        copyTranslated(out.bytes, bytes + done, take);
        writeOut(out.bytes, translatedLength(bytes + done, take));
        done += take;
      }
    }
    if (tailLength) writeOut(tail, tailLength);
  } else {
    if (translate) {
      copyTranslated(out.bytes + out.used, bytes, length);
    } else {
      std::memcpy(out.bytes + out.used, bytes, length);
    }
    std::memcpy(out.bytes + out.used + need - tailLength, tail ? tail : "", tailLength);
    out.used += need;
  }
  if (out.direct) flushStdout();
}

}  // namespace

void printText(const char* text) {
  if (text) put(text, std::strlen(text), true);
}

void printLine(const char* text) { put(text ? text : "", text ? std::strlen(text) : 0, true, kLineEnd); }

void printBinary(const char* bytes, size_t length) { put(bytes, length, false); }

void flushStdout() {
  if (out.used == 0) return;
  const size_t n = out.used;
  out.used = 0;
  writeOut(out.bytes, n);
}

bool stdoutFailed() { return out.failed; }

void printError(const char* format, ...) {
  flushStdout();
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
}

}  // namespace platform
