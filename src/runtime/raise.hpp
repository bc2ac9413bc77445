// How a run ends from wherever it is: every end throws RunEnded, which
// unwinds to runProgram (run_end.hpp); that words the report and closes. An
// end is raised at the statement now running unless it names one of its
// own, and this unit keeps the place of that statement. The bottom of the
// runtime: everything else may raise, and this includes none of it.
#pragma once

#include <cstdint>

namespace runtime {

/// The place of the statement now running; the report's second address
/// group. Read everywhere, set only through enterStatement.
extern std::uint16_t gPlace;

/// Makes `place` the statement now running: the statement check's first
/// step (statement_check.hpp).
inline void enterStatement(std::uint16_t place) { gPlace = place; }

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

}  // namespace runtime
