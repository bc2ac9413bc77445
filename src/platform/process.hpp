// The process's surroundings: environment strings, the local clock, where the
// program was loaded, the signals and keys it takes over for the run.
//
// Signal handlers only latch requests into keyRequests; the statement check
// of the runtime takes them between statements.
#pragma once

#include <csignal>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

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
enum : int { kBreakRequest = 1 };
extern volatile std::sig_atomic_t keyRequests;

/// Takes the interrupt, termination and hang-up signals over for the run (each
/// latches a break request) and ignores a write to a closed pipe.
void takeSignals();
/// Gives every signal's previous handling back; safe to call more than once.
void giveSignalsBack();

/// The key prompt's wait: discards the keys typed so far, reads one whole key
/// from the terminal without echo, and leaves the terminal as it found it.
void waitForKey();

}  // namespace platform
