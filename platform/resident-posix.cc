#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/resident.h"

namespace platform {

namespace {

struct Watch {
  void (*stop)(void*);
  void* context;
  sigset_t signals;
};

void* waitForStop(void* argument) {
  Watch* watch = static_cast<Watch*>(argument);
  int received = 0;
  while (sigwait(&watch->signals, &received) != 0) {
  }
  watch->stop(watch->context);
  // A second request ends the process at once, as a user pressing Ctrl-C
  // again expects.
  while (sigwait(&watch->signals, &received) != 0) {
  }
  endProcessNow(1);
}

}  // namespace

void watchStopRequests(void (*stop)(void*), void* context) {
  static Watch watch;
  watch.stop = stop;
  watch.context = context;
  sigemptyset(&watch.signals);
  sigaddset(&watch.signals, SIGTERM);
  sigaddset(&watch.signals, SIGINT);
  sigaddset(&watch.signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &watch.signals, nullptr);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, waitForStop, &watch) == 0) pthread_detach(thread);
}

int runService(const char*, int (*)(void*), void (*)(void*), void*, bool& started) {
  started = false;
  return 1;
}

void serviceRunning() {}

bool prepareListener(uintptr_t socket) {
  const int on = 1;
  return setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

void endProcessNow(int code) { _exit(code); }

}  // namespace platform
