// The time text of a datapoint's timestamp in the trace.
#pragma once

#include <cstdint>
#include <string>

// The 24-character asctime form (English names, whatever the locale) of an
// unsigned 32-bit count of seconds, widened so that moments after 2038 stay
// after 2038.
std::string asctime24(uint32_t seconds);
