// The services table, built once for both systems from the functions of
// namespace os, entry by entry by name.
#include "platform/os.h"

namespace platform {
namespace {

constexpr Services systemTable() {
  Services table = {};
#define ZMX_FILL_SERVICE(name) table.name = os::name;
  ZMX_PLATFORM_SERVICES(ZMX_FILL_SERVICE)
#undef ZMX_FILL_SERVICE
  return table;
}

// An entry of Services that the list leaves out would stay null.
#define ZMX_COUNT_SERVICE(name) +1
static_assert(sizeof(Services) == (0 ZMX_PLATFORM_SERVICES(ZMX_COUNT_SERVICE)) * sizeof(void (*)()),
              "every entry of Services is in ZMX_PLATFORM_SERVICES");
#undef ZMX_COUNT_SERVICE

// Constant-initialised: static objects of other files (the trace log) use
// the table before any dynamic initialisation has run.
constexpr Services kSystem = systemTable();

}  // namespace

Services& services() {
  static Services table = kSystem;
  return table;
}

const Services& systemServices() { return kSystem; }

}  // namespace platform
