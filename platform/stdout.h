// Standard output through one buffer of the process's own: the bytes reach
// the system in as few writes as the buffer allows, whatever standard output
// is (a console or terminal, NUL, a pipe, a file). A text (printText,
// printLine) is written with the system's line end for each line feed and
// never split between two writes unless it is larger than the buffer.
// Whatever is buffered is written at process exit, after the static
// objects' destruction too; a process killed from outside loses it.
#pragma once

#include <cstddef>

namespace platform {

void printText(const char* text);
void printLine(const char* text);  // the text and a line end
// Bytes without newline translation (a CompUnicode value may hold 0x0A).
void printBinary(const char* bytes, size_t length);
void flushStdout();
// True once a write of standard output was refused: what was printed is
// lost, whole or in part.
bool stdoutFailed();
// One message to standard error, which is not buffered; standard output is
// flushed first, so that the two keep their order on a shared console.
void printError(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace platform
