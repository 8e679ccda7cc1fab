// floor PATH COUNT: the least a trace record can cost. COUNT times: open
// PATH for appending, write one line, close it. The lines have the lengths
// of zmx_raswriter's records (a 46-byte header, then "w0 r<i> n<len> ",
// len letters and " end"), so the two write the same bytes.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor PATH COUNT\n");
    return 2;
  }
  const int count = std::atoi(argv[2]);
  const std::string header = "2026-01-01 00:00:00 1a2c.1a30 - raswriter:42  ";
  for (int i = 0; i < count; ++i) {
    const int length = (i * 37) % 300;
    std::string line = header + "w0 r" + std::to_string(i) + " n" + std::to_string(length) + " " +
                       std::string(static_cast<size_t>(length), static_cast<char>('a' + i % 26)) + " end\n";
    std::FILE* file = std::fopen(argv[1], "a");
    if (!file) return 1;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  }
  return 0;
}
