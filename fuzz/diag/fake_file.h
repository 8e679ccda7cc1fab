// Serves the fuzz input as the one file the settings reader opens, so that
// each run costs no disk access.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace fuzzfile {

inline std::string& contents() {
  static std::string text;
  return text;
}

inline char* read(const char*, size_t limit, size_t* length) {
  const std::string& text = contents();
  if (text.size() > limit) return nullptr;
  char* copy = static_cast<char*>(malloc(text.size() + 1));
  if (!copy) return nullptr;
  memcpy(copy, text.data(), text.size());
  copy[text.size()] = 0;
  if (length) *length = text.size();
  return copy;
}

inline void install() { platform::services().readTextFile = read; }

}  // namespace fuzzfile
