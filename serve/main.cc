#include <cstdlib>
#include <new>

#include "platform/stdout.h"
#include "platform/utf8io.h"
#include "serve/log.h"
#include "serve/zmxserve.h"

// Failures are values; the C++ library's memory failure is not, so it is
// turned into one here.
int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args = platform::utf8Arguments(argc, argv);
    ServeOptions options;
    std::string error;
    if (!parseServeOptions(args, options, error)) {
      platform::writeStderr(error + "\n");
      return kServeUsage;
    }
    if (options.help) {
      const char* usage = serveUsage();
      platform::printBinary(usage, std::char_traits<char>::length(usage));
      platform::flushStdout();
      return 0;
    }
    return runServe(options);
  } catch (const std::bad_alloc&) {
    logLine("memory could not be had");
    return 5;
  }
}
