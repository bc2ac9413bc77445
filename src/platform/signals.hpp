// The break and end events the process takes over for the run, and the
// requests they latch.
//
// The handlers of those events (signals on POSIX, console control events on
// Windows) only latch requests (latchKeyRequests); the statement check of the
// runtime takes them between statements.
#pragma once

#include <atomic>

namespace platform {

/// Requests latched by the signal handlers, as bits; 0 when nothing waits.
///   kBreakRequest   the break key (Ctrl+C, the interrupt signal)
///   kEndRequest     termination or hang-up from outside; stands for a break
///   kPauseRequest   the pause key (Ctrl+S)
///   kEchoRequest    the printer-echo key (Ctrl+P)
///   kWindowRequest  the terminal's window changed its size
///   kContinueRequest  the program was stopped and continued
///   kAnyKeyRequest  a key read while paused (never latched by a signal)
///   kSeamRequest    a test's request seam stands (never latched by a
///                   handler): every statement check calls it, and no walk
///                   stops for it (runtime/statement_check.hpp)
enum : int {
  kBreakRequest = 1,
  kEndRequest = 2,
  kPauseRequest = 4,
  kEchoRequest = 8,
  kWindowRequest = 16,
  kAnyKeyRequest = 32,
  kContinueRequest = 64,
  kSeamRequest = 128,
};
extern std::atomic<int> keyRequests;
static_assert(std::atomic<int>::is_always_lock_free, "event handlers latch into keyRequests");

/// Latches `requests` beside those already waiting. One lock-free atomic
/// operation: safe in a signal handler and on any thread.
inline void latchKeyRequests(int requests) { keyRequests.fetch_or(requests); }

/// Takes every latched request at once and clears them.
inline int takeKeyRequests() { return keyRequests.exchange(0); }

/// Takes the system's break and end events over for the run: on POSIX the
/// interrupt, termination and hang-up signals (each latches its request;
/// termination or hang-up ignored before stays ignored), the window-size
/// signal, and the fatal signals, which give the terminal back
/// (giveTerminalBackNow) before they take their course, and a write to a
/// closed pipe is ignored; on Windows the console's control events, the
/// system's error dialogs (off for the run) and an unhandled exception, which
/// gives the console back before the process ends.
void takeSignals();
/// Gives every event's previous handling back; safe to call more than once.
void giveSignalsBack();

}  // namespace platform
