#include "env/pathtext.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"
#include "platform/path.h"

namespace env {

namespace {

const char* orEmpty(const char* text) { return text ? text : ""; }

}  // namespace

char* copyPrefix(const char* text, size_t length) {
  char* copy = static_cast<char*>(platform::allocate(length + 1));
  if (!copy) return nullptr;
  memcpy(copy, orEmpty(text), length);
  copy[length] = 0;
  return copy;
}

char* copyText(const char* text) { return copyPrefix(text, strlen(orEmpty(text))); }

char* joinText(const char* first, const char* second) {
  first = orEmpty(first);
  second = orEmpty(second);
  size_t a = strlen(first);
  size_t b = strlen(second);
  char* joined = static_cast<char*>(platform::allocate(a + b + 1));
  if (!joined) return nullptr;
  memcpy(joined, first, a);
  memcpy(joined + a, second, b + 1);
  return joined;
}

// Only what the output goes by: the decimal separator of a number and the
// character type of the local code page. glibc reads each category's file
// on its own; LC_ALL made that thirteen lookups, each a failed open and an
// open, a status and a map.
void useUsersLocale() {
  setlocale(LC_CTYPE, "");
  setlocale(LC_NUMERIC, "");
}

char* withTrailingBackslash(const char* text) {
  useUsersLocale();
  text = orEmpty(text);
  size_t last = 0;
  size_t lastLength = 0;
  size_t i = 0;
  while (text[i] != 0) {
    last = i;
    lastLength = platform::charLength(text + i);
    i += lastLength;
  }
  if (i == 0 || (lastLength == 1 && text[last] == '\\')) return copyText(text);
  return joinText(text, "\\");
}

}  // namespace env
