// The ends of a run: normal end, stop, run-time error, break (from the
// keyboard, or asked for by the system from outside). The one place
// that words a report, closes the channels at the end and gives the console
// back; every end leaves with exit code 0.
//
// The ends never return: they unwind to runProgram, which writes the report
// and runs finishRun. Nothing between catches that unwinding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace runtime {

/// endRequest is a break that the system asked for (termination, hang-up, the
/// console closed): it ends the run as the break key does, without the key
/// prompt, which is for a person at the keyboard.
enum class EndReason { normal, stop, error, breakKey, endRequest };

/// What unwinds from an end to runProgram.
struct RunEnded {
  EndReason reason;
  int number;           ///< the error number for EndReason::error
  std::uint16_t place;  ///< the statement the report names (error and stop)
};

/// The run's end after the last step of the driver.
[[noreturn]] void endRun();
/// The stop step: CR LF, the report with "STOP", then the closing sequence.
[[noreturn]] void stopRun();
/// A run-time error at the statement now running: the report with the text
/// of `number`, then the closing.
[[noreturn]] void raiseError(int number);
/// A run-time error that belongs to an earlier statement, at `place` (a
/// failed write found out after the statement that handed its bytes over).
[[noreturn]] void raiseErrorAt(int number, std::uint16_t place);
/// A break request: "*Unterbrochen*" where standard output stands, then the closing.
[[noreturn]] void breakRun();
/// An end asked for from outside: as breakRun, but the closing shows no key
/// prompt, even at the console.
[[noreturn]] void breakRunOnRequest();

/// The error text of `number` in code page 437 bytes; the fallback text for a
/// number without one of its own.
std::string_view errorText(int number);

/// The report line for `text` at the given address: the text, the fixed
/// words, the module name, the address in hexadecimal, CR LF before and after.
std::string reportLine(std::string_view text, std::uint16_t area, std::uint16_t place);

/// Runs `body` (the driver) after the start-up checks (run_start.hpp) and
/// ends the run the way it ended; returns the exit code, which is always 0.
int runProgram(void (*body)());

}  // namespace runtime
