// The eleven entry points that zmxmonap exports, declared once. The tool
// resolves them by name at run time and takes its pointer types from these
// declarations (zmxmonapdll.h); both substitutes define them against this
// header, so a signature that drifts on either side fails to compile
// instead of misbehaving under Wine. All use the C calling convention.
//
// The records are opaque here. Their byte layouts are named once, in
// records.h: the tool reads the records and writes the PathBuffer by those
// names, and the live library does the reverse. The scenario substitute
// spells the layouts on its own, so that it checks the tool from outside.
#pragma once

#include <cstdint>

#include "platform/callconv.h"

struct HandleInfo;
struct MetaData;
struct DataPoint;
struct NodeList;
struct PathBuffer;

// Every entry point, once: X(result, name, parameters). The declarations
// below, the wrapper's fields, their resolution and the check that all were
// found (zmxmonapdll.h, zmxmonapdll.cc), the scenario substitute's
// variants without one entry point (its CMakeLists.txt reads the names from
// the lines that begin with "X(") and the tests that take each away
// (zmxmonapdll_test.cc; tests/e2e/helpers.py reads those lines too) are all
// made from this list.
#define ZMX_MONAP_ENTRY_POINTS(X)                              \
  X(int32_t, ZMXMonAPIInit, ())                                \
  X(int32_t, ZMXMonAPITerm, ())                                \
  X(NodeList*, ZMXMonAPIGetNodeList, (const PathBuffer* path)) \
  X(int32_t, ZMXMonAPIFreeNodeList, (NodeList * list))         \
  X(HandleInfo*, ZMXMonAPIGetHandle, (const PathBuffer* path)) \
  X(int32_t, ZMXMonAPIReleaseHandle, (HandleInfo * handle))    \
  X(DataPoint*, ZMXMonAPIGetData, (uint32_t handle))           \
  X(int32_t, ZMXMonAPIFreeData, (DataPoint * data))            \
  X(MetaData*, ZMXMonAPIGetMetaData, (uint32_t handle))        \
  X(int32_t, ZMXMonAPIFreeMetaData, (MetaData * meta))         \
  X(int32_t, ZMXMonAPILogDebug, (int32_t value))

extern "C" {
#define ZMX_DECLARE_ENTRY_POINT(result, name, parameters) result ZMX_CALL name parameters;
ZMX_MONAP_ENTRY_POINTS(ZMX_DECLARE_ENTRY_POINT)
#undef ZMX_DECLARE_ENTRY_POINT
}
