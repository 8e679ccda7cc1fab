// winsock2.h before the support header's windows.h, which would otherwise
// bring the old winsock.h.
#include <winsock2.h>

#include "platform/resident.h"
#include "platform/support-win32.h"

namespace platform {

namespace {

void (*gStop)(void*) = nullptr;
void* gContext = nullptr;
volatile LONG gStopped = 0;

void requestStop() {
  if (InterlockedExchange(&gStopped, 1) == 0) gStop(gContext);
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (gStopped) endProcessNow(1);  // asked twice
      requestStop();
      return TRUE;
    default:
      return FALSE;
  }
}

// The one service this process runs.
const char* gName = nullptr;
int (*gBody)(void*) = nullptr;
int gResult = 1;
SERVICE_STATUS_HANDLE gStatusHandle = nullptr;
SERVICE_STATUS gStatus = {};

void report(DWORD state, DWORD waitHint) {
  gStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  gStatus.dwCurrentState = state;
  gStatus.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  gStatus.dwWaitHint = waitHint;
  ++gStatus.dwCheckPoint;
  if (state == SERVICE_RUNNING || state == SERVICE_STOPPED) gStatus.dwCheckPoint = 0;
  if (gStatusHandle) SetServiceStatus(gStatusHandle, &gStatus);
}

DWORD WINAPI onControl(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      report(SERVICE_STOP_PENDING, 10000);
      requestStop();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI serviceMain(DWORD, char**) {
  gStatusHandle = RegisterServiceCtrlHandlerExA(gName, onControl, nullptr);
  if (!gStatusHandle) return;
  report(SERVICE_START_PENDING, 10000);
  gResult = gBody(gContext);
  gStatus.dwWin32ExitCode = gResult == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
  gStatus.dwServiceSpecificExitCode = static_cast<DWORD>(gResult);
  report(SERVICE_STOPPED, 0);
}

}  // namespace

void watchStopRequests(void (*stop)(void*), void* context) {
  gStop = stop;
  gContext = context;
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

int runService(const char* name, int (*body)(void*), void (*stop)(void*), void* context, bool& started) {
  gName = name;
  gBody = body;
  gStop = stop;
  gContext = context;
  char serviceName[256];
  lstrcpynA(serviceName, name, sizeof serviceName);
  SERVICE_TABLE_ENTRYA table[] = {{serviceName, serviceMain}, {nullptr, nullptr}};
  // Blocks until the service has stopped; fails at once in a process that
  // the service manager did not start.
  started = StartServiceCtrlDispatcherA(table) != 0;
  return started ? gResult : 1;
}

void serviceRunning() { report(SERVICE_RUNNING, 0); }

bool prepareListener(uintptr_t socket) {
  const BOOL on = TRUE;
  return setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                    sizeof on) == 0;
}

void endProcessNow(int code) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  for (;;) {
  }
}

}  // namespace platform
