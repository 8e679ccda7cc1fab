// The operating-system services the tool uses, declared once. One file per
// operating system implements them: platform-win32.cc makes the real Win32
// calls, platform-posix.cc gives the same services on Linux and answers as
// Windows does when the thing is absent there (no registry key, no atom, no
// DBCS lead byte).
//
// Every service goes through one table so that unit tests can stand in for
// the slow or machine-bound ones (sleeping, files, the registry) and inject
// faults, the way SQLite names its system calls in one table. Each OS file
// defines one function per entry (declared in os.h); services.cc builds the
// table from them by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// Calling convention of every entry point of the two agent libraries
// (zmxmonap and ZMXUCD32): the C convention. Our substitutes are built with
// the same macro, so tool and libraries always agree.
#if defined(_WIN32)
#define ZMX_CALL __cdecl
#define ZMX_EXPORT extern "C" __declspec(dllexport)
#else
#define ZMX_CALL
#define ZMX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// A path buffer: at most 259 characters and the terminator, Windows' MAX_PATH.
constexpr size_t kPathSize = 260;

namespace platform {

enum class AppendResult { kWritten, kOverLimit, kNotWritten };

struct Services {
  // --- Libraries loaded at run time -------------------------------------
  // Loads a library by the name the tool was given. A base name without a
  // folder is looked up in the executable's folder, then the system folders
  // and the absolute entries of PATH; never in the current directory, nor
  // in a PATH entry relative to it. The library's own imports are taken from
  // its folder first. No system dialog box is shown for a missing library.
  // Returns the module handle or null.
  void* (*loadLibrary)(const char* name);
  void* (*findSymbol)(void* module, const char* name);
  void (*freeLibrary)(void* module);

  // --- Process -----------------------------------------------------------
  void (*sleepMs)(uint32_t milliseconds);
  uint32_t (*processId)();
  uint32_t (*threadId)();
  uint32_t (*lastError)();
  // Takes the time-zone setting anew from the environment.
  void (*initTimeZone)();
  // The command line as one text in the ANSI code page, allocated with
  // malloc (the caller frees it), or null.
  char* (*commandLine)();
  // Full path of the executable into buffer; false when it does not fit or
  // cannot be had. The text is always terminated within size.
  bool (*moduleFileName)(char* buffer, size_t size);
  // The current directory into buffer, false when it does not fit.
  bool (*currentDirectory)(char* buffer, size_t size);
  // Name of the global atom into buffer; false when there is no such atom.
  bool (*globalAtomName)(uint16_t atom, char* buffer, size_t size);
  // True when the byte leads a two-byte character in the ANSI code page.
  bool (*isDbcsLeadByte)(unsigned char byte);

  // --- Registry (HKEY_LOCAL_MACHINE) ---------------------------------------
  // Reads a REG_SZ value of the key into buffer (terminated). False when the
  // key or value is missing, is not REG_SZ, or does not fit in size bytes.
  bool (*readRegistryString)(const char* key, const char* value, char* buffer, size_t size);

  // --- Files -------------------------------------------------------------
  // Read a whole file into a malloc'd buffer with one zero byte behind the
  // contents, and its byte count into length. Null when the file cannot be
  // opened or read, when memory runs out, and when it holds more than limit
  // bytes (a device or a huge file must not take all the memory there is).
  // readFileShared opens it in binary with others denied writing (the
  // response files); readTextFile as fopen does for reading in text mode:
  // others may read and write, and on Windows CR LF reads as LF and a
  // Ctrl-Z ends the text (the settings file).
  char* (*readFileShared)(const char* path, size_t limit, size_t* length);
  char* (*readTextFile)(const char* path, size_t limit, size_t* length);
  // True when a file or directory of that name exists.
  bool (*pathExists)(const char* path);
  // The trace log and its backup are never reached through a symbolic link
  // (nor, on Windows, a reparse point): a name that is a link counts as a
  // file that cannot be opened, and is never written, cut, deleted or
  // renamed. The log directory may be writable by others.
  //
  // Size of the file in bytes; false when its status cannot be had or the
  // name is a link.
  bool (*fileSize)(const char* path, int64_t* size);
  // Opens the file for appending (creating it when missing) and, unless it
  // then holds more than limit bytes, appends bytes at its end with one
  // write that writers in other processes cannot split or overwrite. The
  // bytes are written as given (no newline translation). *size gets the
  // size the file had when opened, or -1 when it could not be opened.
  AppendResult (*appendToFile)(const char* path, const char* bytes, size_t length, int64_t limit,
                               int64_t* size);
  // Creates the file or cuts it to zero length.
  bool (*truncateFile)(const char* path);
  bool (*deleteFile)(const char* path);
  // Fails when to exists, as on Windows.
  bool (*renameFile)(const char* from, const char* to);

  // --- Mutex (unnamed, this process only) --------------------------------
  void* (*createMutex)();
  void (*lockMutex)(void* mutex);
  void (*unlockMutex)(void* mutex);
  bool (*closeMutex)(void* mutex);

  // --- Standard output ---------------------------------------------------
  // Hands bytes to the system's standard output as they are, in as few
  // writes as it takes; false when a write fails. Callers go through the
  // buffer below.
  bool (*writeStdout)(const char* bytes, size_t length);

  // --- Time (64-bit on both systems; the 32-bit Windows C runtime's time_t
  // ends in 2038) -------------------------------------------------------
  int64_t (*now)();
  // Local time of a count of seconds since 1970 UTC; false when the C
  // runtime cannot convert it.
  bool (*localTime)(int64_t seconds, std::tm* out);
};

// The table in force. Tests may change entries and must put them back.
Services& services();
// The operating system's own table, for tests that replace one entry only.
const Services& systemServices();

// The line end of a text file and of standard output on this system.
extern const char* const kLineEnd;

// Standard output through one buffer of the process's own: the bytes reach
// the system in as few writes as the buffer allows, whatever standard output
// is (a console or terminal, NUL, a pipe, a file). A text (printText,
// printLine) is written with the system's line end for each line feed and
// never split between two writes unless it is larger than the buffer.
// Whatever is buffered is written at process exit, after the static
// objects' destruction too; a process killed from outside loses it.
void printText(const char* text);
void printLine(const char* text);  // the text and a line end
// Bytes without newline translation (a CompUnicode value may hold 0x0A).
void printBinary(const char* bytes, size_t length);
void flushStdout();
// One message to standard error, which is not buffered; standard output is
// flushed first, so that the two keep their order on a shared console.
void printError(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Shorthands for the callers.
inline void sleepMs(uint32_t ms) { services().sleepMs(ms); }

// Byte count (1 or 2) of the character that starts at text in the ANSI code
// page: a DBCS lead byte takes the next byte with it, so a Shift-JIS trail
// byte 0x5C is never taken for a backslash. A lead byte right before the
// terminator stands alone.
inline size_t charLength(const char* text) {
  return services().isDbcsLeadByte(static_cast<unsigned char>(text[0])) && text[1] != 0 ? 2 : 1;
}

// Offset just behind the last single-byte '/', '\' or ':' of text, walked
// character by character; 0 when there is none (or text is null). Both the
// program directory and the library search take the executable's folder
// from it.
inline size_t afterLastSeparator(const char* text) {
  size_t behind = 0;
  for (size_t i = 0; text && text[i] != 0;) {
    const size_t n = charLength(text + i);
    if (n == 1 && (text[i] == '/' || text[i] == '\\' || text[i] == ':')) behind = i + 1;
    i += n;
  }
  return behind;
}

}  // namespace platform
