#include "platform/signals_posix.hpp"
#include "platform/signals.hpp"

#include <signal.h>

#include "platform/keyboard.hpp"
#include "platform/write_all_posix.hpp"

namespace platform {

std::atomic<int> keyRequests{0};

namespace {

struct Taken {
  int signal;
  struct sigaction saved;
  bool taken;
};

// The signals latched for the run; the fatal ones restore the terminal first.
Taken gLatched[] = {{SIGINT, {}, false},  {SIGTERM, {}, false}, {SIGHUP, {}, false}, {SIGWINCH, {}, false},
                    {SIGCONT, {}, false}, {SIGQUIT, {}, false}, {SIGTSTP, {}, false}};
Taken gFatal[] = {{SIGSEGV, {}, false}, {SIGBUS, {}, false}, {SIGFPE, {}, false},  {SIGILL, {}, false},
                  {SIGABRT, {}, false}, {SIGSYS, {}, false}, {SIGXCPU, {}, false}, {SIGALRM, {}, false},
                  {SIGUSR1, {}, false}, {SIGUSR2, {}, false}};
// Ignored for the run: a write to a closed pipe, and a write past the file
// size limit, which then fails with EFBIG and is reported like a full disk.
struct sigaction gSavedPipe;
struct sigaction gSavedSizeLimit;
bool gPipeTaken = false;
sigset_t gMaskBefore;
sigset_t gUnblocked;

int requestOf(int signal) {
  switch (signal) {
    case SIGINT: return kBreakRequest;
    case SIGTERM:
    case SIGHUP: return kEndRequest;
    case SIGQUIT: return kPauseRequest;
    case SIGTSTP: return kEchoRequest;
    case SIGWINCH: return kWindowRequest;
    case SIGCONT: return kContinueRequest;
    default: return 0;
  }
}

extern "C" void latchRequest(int signal) { latchKeyRequests(requestOf(signal)); }

extern "C" void endFatally(int signal, siginfo_t* info, void*) {
  giveTerminalBackNow();
  for (Taken& t : gFatal)
    if (t.signal == signal) ::sigaction(signal, &t.saved, nullptr);
  // A fault made by an instruction recurs when the handler returns and then
  // meets the previous handling with its own details; a signal sent from
  // outside is sent again (it stays blocked until the handler returns).
  if (info == nullptr || info->si_code <= 0) ::raise(signal);
}

bool ignored(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

// The signals that end the run interrupt a read or write that waits (no
// SA_RESTART), so that a run blocked on a FIFO still reaches its break; the
// others restart it.
bool endsTheRun(int signal) { return signal == SIGINT || signal == SIGTERM || signal == SIGHUP; }

void take(Taken& t, void (*handler)(int), bool keepIgnored) {
  if (t.taken) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = endsTheRun(t.signal) ? 0 : SA_RESTART;
  if (::sigaction(t.signal, nullptr, &t.saved) != 0) return;
  if (keepIgnored && ignored(t.saved)) return;
  if (::sigaction(t.signal, &action, nullptr) == 0) t.taken = true;
}

void takeFatal(Taken& t) {
  if (t.taken) return;
  struct sigaction action {};
  action.sa_sigaction = endFatally;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  if (::sigaction(t.signal, nullptr, &t.saved) != 0 || ignored(t.saved)) return;
  if (::sigaction(t.signal, &action, nullptr) == 0) t.taken = true;
}

void giveBack(Taken& t) {
  if (!t.taken) return;
  ::sigaction(t.signal, &t.saved, nullptr);
  t.taken = false;
}

}  // namespace

void takeSignals() {
  gTransfersStopped.store(false);
  take(gLatched[0], latchRequest, false);  // the break key is the program's own
  take(gLatched[1], latchRequest, true);   // a run started to outlive its
  take(gLatched[2], latchRequest, true);   // terminal keeps doing so
  take(gLatched[3], latchRequest, false);
  take(gLatched[4], latchRequest, false);
  for (Taken& t : gFatal) takeFatal(t);
  if (!gPipeTaken) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    gPipeTaken =
        ::sigaction(SIGPIPE, &ignore, &gSavedPipe) == 0 && ::sigaction(SIGXFSZ, &ignore, &gSavedSizeLimit) == 0;
  }
}

void takeKeySignals() {
  take(gLatched[5], latchRequest, false);
  take(gLatched[6], latchRequest, false);
}

void giveSignalsBack() {
  for (Taken& t : gLatched) giveBack(t);
  for (Taken& t : gFatal) giveBack(t);
  if (gPipeTaken) {
    ::sigaction(SIGPIPE, &gSavedPipe, nullptr);
    ::sigaction(SIGXFSZ, &gSavedSizeLimit, nullptr);
  }
  gPipeTaken = false;
}

void blockRequestSignals() {
  sigset_t block;
  sigemptyset(&block);
  for (const Taken& t : gLatched) sigaddset(&block, t.signal);
  ::sigprocmask(SIG_BLOCK, &block, &gMaskBefore);
  gUnblocked = gMaskBefore;
  for (const Taken& t : gLatched) sigdelset(&gUnblocked, t.signal);
}

void unblockRequestSignals() { ::sigprocmask(SIG_SETMASK, &gMaskBefore, nullptr); }

const sigset_t* requestSignalsUnblocked() { return &gUnblocked; }

}  // namespace platform
