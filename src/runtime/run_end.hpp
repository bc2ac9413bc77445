// The ends of a run: normal end, stop, run-time error, break (from the
// keyboard, or asked for by the system from outside). The one place
// that writes a report (its words in report_words.hpp), closes the channels
// at the end and gives the console back; every end leaves with exit code 0.
//
// The ends are raised (raise.hpp) and never return: they unwind to
// runProgram, which writes the report and runs finishRun. Nothing between
// catches that unwinding.
#pragma once

#include "runtime/raise.hpp"
#include "runtime/report_words.hpp"

namespace runtime {

/// Runs `body` (the driver) after the start-up checks (run_start.hpp) and
/// ends the run the way it ended; returns the exit code, which is always 0.
int runProgram(void (*body)());

}  // namespace runtime
