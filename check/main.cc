#include <cstdlib>
#include <new>

#include "check/zmxcheck.h"
#include "platform/stdout.h"
#include "platform/utf8io.h"

// Failures are values; the C++ library's memory failure is not, so it is
// turned into one here.
int main(int argc, char** argv) {
  int code;
  std::vector<std::string> args;
  try {
    std::vector<size_t> inexact;
    args = platform::utf8Arguments(argc, argv, &inexact);
    Outcome o = runZmxcheck(args, inexact);
    platform::printBinary(o.out.data(), o.out.size());
    platform::flushStdout();
    if (!o.err.empty()) platform::writeStderr(o.err);
    code = o.code;
    if (platform::stdoutFailed()) {
      const bool isCheck = !args.empty() && args[0] == "check";
      if (!isCheck)
        platform::writeStderr(reasonLine("standard output could not be written", args.empty() ? "" : args[0]));
      code = isCheck ? kUnknown : kNotWritten;
    }
  } catch (const std::bad_alloc&) {
    const bool isCheck = !args.empty() && args[0] == "check";
    platform::writeStderr(isCheck ? "ZMXCHECK UNKNOWN - memory could not be had\n"
                                  : reasonLine("memory could not be had", args.empty() ? "" : args[0]));
    code = isCheck ? kUnknown : kNoMemory;
  }
  return code;
}
