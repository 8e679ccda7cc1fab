// Calling convention of every entry point of the two agent libraries
// (zmxmonap and ZMXUCD32): the C convention. Our substitutes are built with
// the same macros, so tool and libraries always agree. The libraries'
// interface headers include this one alone, not the services table.
#pragma once

#if defined(_WIN32)
#define ZMX_CALL __cdecl
#define ZMX_EXPORT extern "C" __declspec(dllexport)
#else
#define ZMX_CALL
#define ZMX_EXPORT extern "C" __attribute__((visibility("default")))
#endif
