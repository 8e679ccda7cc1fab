// Whole files read into memory on Win32 (the response files and the
// settings file), and the line end of a text file.
#include "platform/bounded_read.h"
#include "platform/os.h"
#include "platform/support-win32.h"

#include <io.h>
#include <stdio.h>

namespace platform {
namespace os {

// Only a file on a disk is read: a device (a console, NUL, Z:\dev\zero under
// Wine), a pipe or anything else in its place is a file that cannot be read.
namespace {
bool isDiskFile(HANDLE file) { return file != INVALID_HANDLE_VALUE && GetFileType(file) == FILE_TYPE_DISK; }
}  // namespace

char* readFileShared(const char* path, size_t limit, size_t* length) {
  HFILE file = _lopen(path, OF_READ | OF_SHARE_DENY_WRITE);
  if (file == HFILE_ERROR) return nullptr;
  char* text = nullptr;
  if (isDiskFile(reinterpret_cast<HANDLE>(static_cast<intptr_t>(file)))) {
    text = readBounded(
        [file](char* buffer, size_t size) -> long {
          UINT n = _lread(file, buffer, static_cast<UINT>(size));
          return n == static_cast<UINT>(HFILE_ERROR) ? -1 : static_cast<long>(n);
        },
        limit, length);
  }
  _lclose(file);
  return text;
}

// As the run-time library's text mode reads a file that fopen opened (which
// shares it for reading and writing): CR LF becomes LF and a Ctrl-Z ends the
// text. The bytes are read in binary and turned afterwards, so that the
// bound counts the bytes of the file itself: a file of CR LF lines that is
// larger than the bound is not read even though its text would fit.
char* readTextFile(const char* path, size_t limit, size_t* length) {
  FILE* file = fopen(path, "rb");
  if (!file) return nullptr;
  size_t size = 0;
  char* text = nullptr;
  if (isDiskFile(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))))) {
    text = readBounded(
        [file](char* buffer, size_t room) -> long {
          size_t n = fread(buffer, 1, room, file);
          return n == 0 && ferror(file) ? -1 : static_cast<long>(n);
        },
        limit, &size);
  }
  fclose(file);
  if (!text) return nullptr;
  size_t kept = 0;
  for (size_t i = 0; i < size && text[i] != 0x1A; ++i) {
    if (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n') continue;
    text[kept++] = text[i];
  }
  text[kept] = 0;
  if (length) *length = kept;
  return text;
}

bool pathExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace os

const char* const kLineEnd = "\r\n";

}  // namespace platform
