// The operating-system services the tool uses, declared once. Files per job
// and system implement them (os.h lists them): the -win32.cc files make the
// real Win32 calls, the -posix.cc files give the same services on Linux and
// answer as Windows does when the thing is absent there (no registry key, no
// atom, no DBCS lead byte).
//
// Every service goes through one table so that unit tests can stand in for
// the slow or machine-bound ones (sleeping, files, the registry) and inject
// faults, the way SQLite names its system calls in one table. Each entry is
// one function per system (declared in os.h); services.cc builds the table
// from them by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace platform {

// Where the local code page puts the C1 control characters (U+0080 to
// U+009F), which a terminal may act on as it does on the C0 ones.
enum class C1Controls {
  kNone,   // nowhere: 0x80-0x9F are characters or lead bytes there (the
           // Windows ANSI and DBCS code pages)
  kBytes,  // as the bytes 0x80-0x9F (ISO 8859, ASCII)
  kUtf8,   // as C2 80 to C2 9F (UTF-8)
};

struct Services {
  // --- Libraries loaded at run time -------------------------------------
  // Loads a library by the name the tool was given. A base name without a
  // folder is looked up in the executable's folder, then the system folders
  // and the absolute entries of PATH (on Linux: of LD_LIBRARY_PATH, then the
  // loader's cache and system folders); never in the current directory, nor
  // in an entry relative to it. The library's own imports are taken from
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
  // How the ANSI code page (the locale's character set on Linux) writes
  // the C1 controls.
  C1Controls (*c1Controls)();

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
  // (nor, on Windows, a reparse point) or a name with a second hard link: a
  // name that is one counts as a file that cannot be opened, and is never
  // written, cut, deleted or renamed. The log directory may be writable by
  // others.
  //
  // Size of the file in bytes; false when its status cannot be had or the
  // name is a link.
  bool (*fileSize)(const char* path, int64_t* size);
  // Opens the log for one record (creating it when missing), shared with
  // every other reader and writer as fopen shares it, and takes the lock
  // that the tool's writers in all processes take: a byte range far beyond
  // any size a file reaches, so it holds up no open and no write of a
  // program that takes no lock. The lock is waited for a bounded time, then
  // the log is used without it. An open that found the name taken over by a
  // rotation of another process while it waited is made again on the new
  // file. *size gets the file's size under the lock. Null when the file
  // cannot be opened.
  void* (*openLog)(const char* path, int64_t* size);
  // Appends bytes (as given, no newline translation) at the end of the log
  // with one write; a write that lands short (a full disk) is cut back to
  // the size before it. True when all of it was written.
  bool (*appendLog)(void* log, const char* bytes, size_t length);
  // Releases the lock and closes the log.
  void (*closeLog)(void* log);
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
  // writes as it takes; false when a standard output that exists refuses a
  // write (a full device, a pipe whose reader has gone). Where there is none
  // (no handle, an invalid one, a closed descriptor) the bytes are dropped
  // and the answer is true. Callers go through the buffer of stdout.h.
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

// Shorthands for the callers.
inline void sleepMs(uint32_t ms) { services().sleepMs(ms); }

}  // namespace platform
