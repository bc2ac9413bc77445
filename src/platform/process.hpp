// The process's surroundings: the command tail, environment strings, the
// local clock, where the program was loaded, the break and end events it
// takes over for the run.
//
// The handlers of those events (signals on POSIX, console control events on
// Windows) only latch requests (latchKeyRequests); the statement check of the
// runtime takes them between statements.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// The command line after the program's name, as the system hands it over
/// (the tail's own rules are the runtime's). Where the system passes separate
/// arguments (POSIX), main's `argc` and `argv` are joined from argv[1] on by
/// single blanks. Where it passes one text (Windows), `argv` is not used: the
/// tail is that text after the program's name as typed, blanks and quotes
/// kept, in the console's input code page (without a console, the OEM one).
std::string commandLineTail(int argc, char** argv);

/// Every environment string ("NAME=value"), in the order the system keeps them.
std::vector<std::string_view> environmentStrings();

struct LocalTime {
  int year = 0;
  int month = 0;       ///< 1 to 12
  int day = 0;         ///< 1 to 31
  int hour = 0;        ///< 0 to 23
  int minute = 0;      ///< 0 to 59
  int second = 0;      ///< 0 to 60 (a leap second)
  int hundredths = 0;  ///< 0 to 99
};

/// The local date and time now (the C library's time zone rules, TZ honoured).
LocalTime localTime();

/// A 16-bit value taken from where the program's code was loaded; it may
/// differ from run to run.
std::uint16_t codeArea();

/// Requests latched by the signal handlers, as bits; 0 when nothing waits.
///   kBreakRequest   the break key (Ctrl+C, the interrupt signal)
///   kEndRequest     termination or hang-up from outside; stands for a break
///   kPauseRequest   the pause key (Ctrl+S)
///   kEchoRequest    the printer-echo key (Ctrl+P)
///   kWindowRequest  the terminal's window changed its size
///   kContinueRequest  the program was stopped and continued
///   kAnyKeyRequest  a key read while paused (never latched by a signal)
enum : int {
  kBreakRequest = 1,
  kEndRequest = 2,
  kPauseRequest = 4,
  kEchoRequest = 8,
  kWindowRequest = 16,
  kAnyKeyRequest = 32,
  kContinueRequest = 64,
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
