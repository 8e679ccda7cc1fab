// The eleven entry points that zmxmonap exports, declared once. The tool
// resolves them by name at run time and takes its pointer types from these
// declarations (zmxmonapdll.h); both substitutes define them against this
// header, so a signature that drifts on either side fails to compile
// instead of misbehaving under Wine. All use the C calling convention.
//
// The records are opaque here: their byte layouts are the reader's business
// (records.h for the tool; each substitute writes its own).
#pragma once

#include <cstdint>

#include "platform/callconv.h"

struct HandleInfo;
struct MetaData;
struct DataPoint;
struct NodeList;
struct PathBuffer;

extern "C" {
int32_t ZMX_CALL ZMXMonAPIInit();
int32_t ZMX_CALL ZMXMonAPITerm();
NodeList* ZMX_CALL ZMXMonAPIGetNodeList(const PathBuffer* path);
int32_t ZMX_CALL ZMXMonAPIFreeNodeList(NodeList* list);
HandleInfo* ZMX_CALL ZMXMonAPIGetHandle(const PathBuffer* path);
int32_t ZMX_CALL ZMXMonAPIReleaseHandle(HandleInfo* handle);
DataPoint* ZMX_CALL ZMXMonAPIGetData(uint32_t handle);
int32_t ZMX_CALL ZMXMonAPIFreeData(DataPoint* data);
MetaData* ZMX_CALL ZMXMonAPIGetMetaData(uint32_t handle);
int32_t ZMX_CALL ZMXMonAPIFreeMetaData(MetaData* meta);
int32_t ZMX_CALL ZMXMonAPILogDebug(int32_t value);
}
