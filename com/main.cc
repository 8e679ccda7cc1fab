#include "com/zmxmondm.h"

#include "platform/memory.h"

// The tool's failures are values; the C++ library's are not. Memory that
// runs out inside it (a std::string of the usage text or a record's time)
// must still end as the documented "memory could not be had", never as an
// abort or an unexplained status.
int main(int argc, char** argv) {
  try {
    return zmxmondmMain(argc, argv);
  } catch (...) {
    platform::noteNoMemory();
    exitProgram(kExitNoMemory);
  }
}
