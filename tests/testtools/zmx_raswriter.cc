// raswriter LOGPATH SIZELIMIT COUNT WRITER: writes COUNT records through RAS
// to LOGPATH, rotating past SIZELIMIT. Each message names its writer and
// number and carries a payload whose length varies from record to record,
// so that a reader can tell a whole line from a torn or merged one:
//   "w<WRITER> r<NUMBER> n<LENGTH> <LENGTH letters> end"
#include <cstdio>
#include <cstdlib>
#include <string>

#include "diag/ras.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: raswriter LOGPATH SIZELIMIT COUNT WRITER\n");
    return 2;
  }
  RAS log(argv[1], true, false);
  log.setSizeLimit(static_cast<int32_t>(atol(argv[2])));
  const int count = atoi(argv[3]);
  const int writer = atoi(argv[4]);
  for (int i = 0; i < count; ++i) {
    const int length = (i * 37 + writer * 11) % 300;
    std::string message = "w" + std::to_string(writer) + " r" + std::to_string(i) + " n" + std::to_string(length) +
                          " " + std::string(static_cast<size_t>(length), static_cast<char>('a' + i % 26)) + " end";
    log.trace("raswriter", 42, message.c_str());
  }
  return 0;
}
