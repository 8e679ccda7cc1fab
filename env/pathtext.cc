#include "env/pathtext.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace env {

namespace {

const char* orEmpty(const char* text) { return text ? text : ""; }

// Byte count of the character that starts at text (1 or 2). A lead byte
// right before the terminator stands alone.
size_t charLength(const char* text) {
  if (platform::services().isDbcsLeadByte(static_cast<unsigned char>(text[0])) && text[1] != 0) return 2;
  return 1;
}

}  // namespace

char* copyPrefix(const char* text, size_t length) {
  char* copy = static_cast<char*>(malloc(length + 1));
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
  char* joined = static_cast<char*>(malloc(a + b + 1));
  if (!joined) return nullptr;
  memcpy(joined, first, a);
  memcpy(joined + a, second, b + 1);
  return joined;
}

void replaceText(char*& field, const char* value) {
  free(field);
  field = copyText(value);
}

size_t afterLastSeparator(const char* text) {
  text = orEmpty(text);
  size_t behind = 0;
  for (size_t i = 0; text[i] != 0;) {
    size_t n = charLength(text + i);
    if (n == 1 && (text[i] == '/' || text[i] == '\\' || text[i] == ':')) behind = i + 1;
    i += n;
  }
  return behind;
}

char* withTrailingBackslash(const char* text) {
  setlocale(LC_ALL, "");
  text = orEmpty(text);
  size_t last = 0;
  size_t lastLength = 0;
  size_t i = 0;
  while (text[i] != 0) {
    last = i;
    lastLength = charLength(text + i);
    i += lastLength;
  }
  if (i == 0 || (lastLength == 1 && text[last] == '\\')) return copyText(text);
  return joinText(text, "\\");
}

}  // namespace env
