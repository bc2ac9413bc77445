#include "platform/job_stop.hpp"

#include <signal.h>

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace platform {

namespace {

// Atomic, not only volatile: the signal may be taken on any of the job's
// threads (the output's follower among them) while another reads it. A
// lock-free atomic is safe in a signal handler.
std::atomic<bool> gStopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void latchStop(int) { gStopRequested.store(true); }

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

bool stopRequested() { return gStopRequested.load(); }

}  // namespace platform
