#include "platform/job_stop.hpp"

#include <signal.h>

#include <csignal>
#include <initializer_list>

namespace platform {

namespace {

volatile sig_atomic_t gStopRequested = 0;

extern "C" void latchStop(int) { gStopRequested = 1; }

}  // namespace

void watchStopEvents() {
  struct sigaction action {};
  action.sa_handler = latchStop;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait for the child's output ends at once.
  action.sa_flags = 0;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

bool stopRequested() { return gStopRequested != 0; }

}  // namespace platform
