// The size of a path buffer, apart from the path walk in path.h, so that a
// declaration that holds a path (the trace log, ProgramState) does not bring
// the services table in with it.
#pragma once

#include <cstddef>

namespace platform {

// At most 259 characters and the terminator, Windows' MAX_PATH.
constexpr size_t kPathSize = 260;

}  // namespace platform
