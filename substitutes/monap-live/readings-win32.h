// The system headers of the Windows readings, and the pieces of them that
// take a system record apart, declared for their tests.
#pragma once

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include "substitutes/monap-live/readings.h"

namespace live {

// One row of GetIfTable2, as the Network Interface object shows it.
NetInterface interfaceOf(const MIB_IF_ROW2& row);

}  // namespace live
