// zmx_regset KEY NAME TEXT: sets the REG_SZ value NAME of HKEY_LOCAL_MACHINE\KEY
// (created when missing) to the bytes of TEXT without a terminating zero,
// as a program may store it; `reg add` always stores the terminator.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zmx_regset KEY NAME TEXT\n");
    return 2;
  }
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, argv[1], 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return 1;
  }
  // RegSetValueExA counts a terminator left out when the byte behind the
  // data is zero, so a byte that is not follows them.
  const std::string data = std::string(argv[3]) + "#";
  const LONG rc = RegSetValueExA(key, argv[2], 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                                 static_cast<DWORD>(data.size() - 1));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? 0 : 1;
}
