// A writer of the trace log that knows nothing of the tool's lock, as other
// programs of the agent and older builds write it: per record it opens the
// log with fopen "a", appends one line, closes it, and never tries twice. A
// record whose open fails goes to standard output.
//
//   zmx_fopenwriter LOGPATH COUNT WRITER     writes COUNT records, each
//       "<date> <time> <pid>.0 - fopenwriter:7  w<WRITER> r<NUMBER> n<LENGTH> <LENGTH letters> end"
//   zmx_fopenwriter hold LOGPATH READY STOP  keeps the log open for appending
//       (creating READY once it is) until a file STOP exists
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <chrono>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace {

bool exists(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file) std::fclose(file);
  return file != nullptr;
}

int hold(const char* log, const char* ready, const char* stop) {
  std::FILE* file = std::fopen(log, "a");
  if (!file) return 1;
  std::FILE* flag = std::fopen(ready, "w");
  if (!flag) return 1;
  std::fclose(flag);
  while (!exists(stop)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::fclose(file);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "hold") == 0) return hold(argv[2], argv[3], argv[4]);
  if (argc != 4) {
    std::fprintf(stderr, "usage: zmx_fopenwriter LOGPATH COUNT WRITER | hold LOGPATH READY STOP\n");
    return 2;
  }
  const int count = std::atoi(argv[2]);
  const int writer = std::atoi(argv[3]);
  char header[64];
  std::snprintf(header, sizeof header, "2026-01-01 00:00:00 %x.0 - fopenwriter:7  ", static_cast<unsigned>(getpid()));
  for (int i = 0; i < count; ++i) {
    const int length = (i * 37 + writer * 11) % 300;
    const std::string line =
        header + ("w" + std::to_string(writer) + " r" + std::to_string(i) + " n" + std::to_string(length) + " " +
                  std::string(static_cast<size_t>(length), static_cast<char>('a' + i % 26)) + " end\n");
    std::FILE* file = std::fopen(argv[1], "a");
    if (!file) {
      std::fputs(line.c_str(), stdout);
      continue;
    }
    std::fputs(line.c_str(), file);
    std::fclose(file);
  }
  return 0;
}
