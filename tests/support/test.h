// What the unit tests, the fuzz harnesses and the scenario zmxmonap share, so
// that each helper is written once. Nothing here needs GoogleTest: the
// harnesses and the library have none.
//
//   ScopedServices os;             // the whole platform table is restored
//   os->sleepMs = fakeSleep;       // when os goes out of scope
//
//   ScopedEnv tz("TZ", "UTC");     // the old value (or its absence) comes
//                                  // back when tz goes out of scope
//
//   substitute()                   // the scenario zmxmonap, found from the
//   besideProgram({"x.scn"})       // test program's own folder, so a test
//                                  // runs from any working directory
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <forward_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zmxtest {

class ScopedServices {
 public:
  ScopedServices() : saved_(platform::services()) {}
  ~ScopedServices() { platform::services() = saved_; }
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

  platform::Services* operator->() const { return &platform::services(); }
  // The table as it was when this object was made.
  const platform::Services& saved() const { return saved_; }

 private:
  const platform::Services saved_;
};

class ScopedEnv {
 public:
  // A null value removes the variable for the object's lifetime.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    put(value);
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv() { put(old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // putenv is the one call both C runtimes have. glibc keeps the pointer it
  // is given as the environment entry, msvcrt copies the text: so every
  // text handed to it stays where it is until the program ends (a list node
  // never moves, unlike a short string inside a growing vector). "NAME="
  // removes the variable on msvcrt but sets it empty on glibc, where "NAME"
  // removes it.
  void put(const char* value) {
    static std::forward_list<std::string> texts;
    texts.push_front(name_ + "=" + (value ? value : ""));
    putenv(texts.front().data());
    if (!value && std::getenv(name_.c_str())) {
      texts.push_front(name_);
      putenv(texts.front().data());
    }
  }

  const std::string name_;
  std::optional<std::string> old_;
};

// --- Files the build puts beside the test program --------------------------

// The folder of this test program with its separator ('\' under Windows,
// '/' on Linux) at the end; empty when the system does not tell. The
// working directory plays no part: a test program runs from anywhere.
std::string programFolder();
// A file or folder below programFolder(): besideProgram({"testlib", "x"}).
std::string besideProgram(const std::vector<std::string>& parts);
// The scenario zmxmonap: testlib/<file>, or testlib/<variant>/<file> for a
// variant (no-<entry>, with-dependency).
std::string substitute(const std::string& variant = std::string());

// --- Bytes, as the tests compare them ---------------------------------------

// Lower-case hex, two digits a byte and nothing between: "00ff10".
inline std::string hex(const void* data, size_t length) {
  static const char digits[] = "0123456789abcdef";
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}
inline std::string hex(const std::string& bytes) { return hex(bytes.data(), bytes.size()); }
inline std::string hex(const std::vector<unsigned char>& bytes) { return hex(bytes.data(), bytes.size()); }

using Bytes = std::vector<unsigned char>;
// The bytes of a C text without its terminator (none for null).
inline Bytes bytesOf(const char* text) {
  Bytes out;
  for (const char* p = text; p && *p; ++p) out.push_back(static_cast<unsigned char>(*p));
  return out;
}

// Splits text at each end; a tail without one is a line of its own, and an
// empty text has no lines.
inline std::vector<std::string> lines(const std::string& text, const std::string& end = "\n") {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size())
    out.push_back(text.substr(start, at - start));
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// --- Whole files --------------------------------------------------------------

// Contents as the platform's file readers hand them out: a malloc'd copy
// with one zero byte behind it, its byte count in *length; null when it
// holds more than limit bytes or memory runs out.
inline char* fileText(const std::string& contents, size_t limit, size_t* length) {
  if (contents.size() > limit) return nullptr;
  char* text = static_cast<char*>(std::malloc(contents.size() + 1));
  if (!text) return nullptr;
  std::memcpy(text, contents.data(), contents.size());
  text[contents.size()] = 0;
  if (length) *length = contents.size();
  return text;
}

inline bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

// The file's bytes; empty when it cannot be read.
inline std::string readBytes(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    std::fclose(f);
  }
  return text;
}

// Writes the file anew. A fixture that cannot be written ends the program:
// a test must not pass on a file it never had.
inline void writeBytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write the test file %s\n", path.c_str());
    std::abort();
  }
}

// A fresh folder below the system's temporary folder, removed with its
// contents when the object goes.
class ScratchDir {
 public:
  ScratchDir() {
    static int counter = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("zmx_test_" + std::to_string(platform::services().processId()) + "_" + std::to_string(++counter));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

}  // namespace zmxtest
