// The tool's import library for libZMXUCD32.so: the three entries with no
// bodies worth running, in a library whose name (its DT_SONAME, which the
// link copies into the tool's DT_NEEDED) is "$ORIGIN/libZMXUCD32.so". The
// loader then opens the libZMXUCD32.so beside the program, the agent's or
// ours, and searches nowhere else: no run path with its glibc-hwcaps and
// tls probes, no LD_LIBRARY_PATH, no cache. This library is only linked
// against, never loaded; it stays in the build folder.
#include "text/zmxucd32.h"

uint32_t ZMX_CALL zmxucdLocalToCompUnicode(const char*, char*, uint32_t, uint32_t, uint32_t) { return 0; }
uint32_t ZMX_CALL zmxucdCompUnicodeToLocal(const char*, char*, uint32_t, uint32_t, uint32_t) { return 0; }
uint32_t ZMX_CALL zmxucdLocalToUtf16(const char*, uint16_t*, uint32_t, uint32_t, uint32_t) { return 0; }
