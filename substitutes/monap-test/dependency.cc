// A second library of ours that one zmxmonap variant imports at load time,
// as the agent's library may import other agent DLLs. Two copies are built
// that differ only in the origin they report: the one beside that zmxmonap
// and one to plant in the working directory. The variant's Init writes the
// origin to the journal, which shows which copy the loader took.
#include "platform/callconv.h"

#ifndef ZMXAPDEP_ORIGIN
#define ZMXAPDEP_ORIGIN "unknown"
#endif

ZMX_EXPORT const char* ZMX_CALL zmxapdepOrigin() { return ZMXAPDEP_ORIGIN; }
