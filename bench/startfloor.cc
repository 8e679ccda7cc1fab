// The floors a start of the tool is measured against: each prints a number
// as the tool prints a value ("%0.2f") and does nothing else.
//
//   C floor     gcc -O2 -x c startfloor.cc             only the C library
//   C++ floor   g++ -O2 startfloor.cc -DFLOOR_CXX      libstdc++, libm and libgcc_s loaded
//   DLL floor   i686-w64-mingw32-g++-posix -static -O2 as the tool is built, with
//               -DFLOOR_DLL: imports floorone.dll (this file with
//               -DFLOOR_LIBRARY -shared) and loads floortwo.dll (the same)
//               with LoadLibrary by its full path, as the tool loads zmxmonap
#if defined(FLOOR_LIBRARY)
extern "C" __declspec(dllexport) double floorValue(void) { return 12.5; }
#elif defined(FLOOR_DLL)
#include <windows.h>

#include <cstdio>
#include <cstring>

extern "C" __declspec(dllimport) double floorValue(void);

int main() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  char* cut = n && n < MAX_PATH ? strrchr(path, '\\') : nullptr;
  if (!cut || static_cast<size_t>(cut + 1 - path) + sizeof "floortwo.dll" > sizeof path) return 1;
  strcpy(cut + 1, "floortwo.dll");
  HMODULE two = LoadLibraryA(path);
  if (!two || !GetProcAddress(two, "floorValue")) return 2;
  std::printf("%0.2f", floorValue());
  FreeLibrary(two);
  return 0;
}
#elif defined(FLOOR_CXX)
#include <cstdio>
#include <string>

int main() {
  std::string text = std::to_string(12.5);
  std::printf("%0.2f", std::stod(text));
  return 0;
}
#else
#include <stdio.h>

int main(void) {
  printf("%0.2f", 12.5);
  return 0;
}
#endif
