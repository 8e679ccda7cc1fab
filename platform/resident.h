// What a resident program needs of the system beside sockets (which
// Boost.Asio gives both systems alike): being asked to stop, running under
// the service manager, and the listening socket's address rule. Only the
// resident exporter links it.
#pragma once

#include <cstdint>

namespace platform {

// Calls stop(context) once, from a thread of its own, when the process is
// asked to end: SIGTERM, SIGINT (Ctrl-C) or SIGHUP on Linux; Ctrl-C,
// Ctrl-Break, the console's window closed, log-off or shut-down on Windows.
// On Linux it blocks those signals in the calling thread, so call it before
// any other thread starts (each inherits the mask).
void watchStopRequests(void (*stop)(void* context), void* context);

// Runs body(context) as the service of that name, when the service manager
// started the process, and returns its result; stop(context) is called
// from the manager's thread when it asks the service to stop or the system
// shuts down. Until body calls serviceRunning the service is reported as
// starting. False in started when the process is not a service's (started
// from a console, or on Linux, where systemd runs the program in the
// foreground instead).
int runService(const char* name, int (*body)(void* context), void (*stop)(void* context), void* context, bool& started);
// Tells the service manager that the service now runs and takes stop
// requests; nothing outside a service.
void serviceRunning();

// Applied to a listening socket before it is bound: on Linux the address may
// be taken again while connections of an earlier run linger in TIME_WAIT
// (a restart would otherwise fail for a minute); on Windows no other program
// may bind the same address beside it (SO_REUSEADDR there would let one).
// False when the option cannot be set.
bool prepareListener(uintptr_t socket);

// Ends the process at once with code, running no destructors: the bound on
// a stop that hangs in a library call.
[[noreturn]] void endProcessNow(int code);

}  // namespace platform
