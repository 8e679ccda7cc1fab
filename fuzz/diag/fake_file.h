// Serves the fuzz input as the one file the settings reader opens, so that
// each run costs no disk access.
#pragma once

#include <string>

#include "platform/platform.h"
#include "tests/support/test.h"

namespace fuzzfile {

inline std::string& contents() {
  static std::string text;
  return text;
}

inline char* read(const char*, size_t limit, size_t* length) { return zmxtest::fileText(contents(), limit, length); }

inline void install() { platform::services().readTextFile = read; }

}  // namespace fuzzfile
