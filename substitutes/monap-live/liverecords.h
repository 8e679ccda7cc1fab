// The records handed to the tool, written at the byte offsets of
// monapi/records.h into blocks from malloc. Each builder returns null when
// no memory can be had.
#pragma once

#include <cstdint>
#include <vector>

#include "monapi/records.h"
#include "substitutes/monap-live/monitor.h"
#include "substitutes/monap-live/tree.h"

namespace live {

// Return codes of invalid records.
enum : int32_t {
  kOk = 0,
  kUnknownPath = 1,    // a member names no node
  kWrongNodeKind = 2,  // a handle asked for a branch, a listing for a leaf
  kNoValue = 3,        // no value yet, or none the system can give
  kUnknownHandle = 4,
  kCalledBeforeInit = 5,  // a Get call before Init (or after Term)
};

HandleInfo* newHandleInfo(int32_t rc, uint32_t handle);
MetaData* newMetaData(int32_t rc, int32_t dataRate);
// timestamp: seconds since 1970 UTC. An invalid value gives rc kNoValue.
DataPoint* newDataPoint(int32_t rc, const Value& value, uint32_t timestamp);
NodeList* newNodeList(int32_t rc, const std::vector<Node>& nodes);

}  // namespace live
