#include "tests/support/test.h"

namespace zmxtest {

std::string programFolder() {
  char buffer[1024] = {0};
  if (!platform::systemServices().moduleFileName(buffer, sizeof buffer)) return std::string();
  // The build's paths are ASCII: the last slash or backslash ends the folder.
  const std::string exe = buffer;
  const size_t cut = exe.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : exe.substr(0, cut + 1);
}

std::string besideProgram(const std::vector<std::string>& parts) {
  const std::string folder = programFolder();
  const char separator = folder.empty() ? '/' : folder.back();
  std::string path = folder;
  for (size_t i = 0; i < parts.size(); ++i) path += (i ? std::string(1, separator) : std::string()) + parts[i];
  return path;
}

std::string substitute(const std::string& variant) {
  if (variant.empty()) return besideProgram({"testlib", ZMX_TESTLIB_FILE});
  return besideProgram({"testlib", variant, ZMX_TESTLIB_FILE});
}

}  // namespace zmxtest
