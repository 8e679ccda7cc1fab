// ZMXUCD32, the agent's Unicode conversion library, as the tool imports it:
// by ordinal, at load time. Each entry takes (source, destination or null,
// destination size, 42, 0) and returns a count; a null destination asks for
// the size the conversion needs, terminator included; 0 means the text
// cannot be converted.
#pragma once

#include <cstdint>

#include "platform/callconv.h"

extern "C" {
// Ordinal 8: local 8-bit text -> CompUnicode; counts bytes.
uint32_t ZMX_CALL zmxucdLocalToCompUnicode(const char* source, char* destination, uint32_t size, uint32_t flags,
                                           uint32_t reserved);
// Ordinal 5: CompUnicode -> local 8-bit text; counts bytes.
uint32_t ZMX_CALL zmxucdCompUnicodeToLocal(const char* source, char* destination, uint32_t size, uint32_t flags,
                                           uint32_t reserved);
// Ordinal 3: local 8-bit text -> UTF-16; counts code units.
uint32_t ZMX_CALL zmxucdLocalToUtf16(const char* source, uint16_t* destination, uint32_t size, uint32_t flags,
                                     uint32_t reserved);
}

// The constants the tool passes as the last two arguments.
constexpr uint32_t kZmxucdFlags = 42;
constexpr uint32_t kZmxucdReserved = 0;
