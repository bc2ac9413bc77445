// The ends of a run: normal end, stop, run-time error, break (from the
// keyboard, or asked for by the system from outside). The one place
// that words a report, closes the channels at the end and gives the console
// back; every end leaves with exit code 0.
//
// The ends are raised (raise.hpp) and never return: they unwind to
// runProgram, which writes the report and runs finishRun. Nothing between
// catches that unwinding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/raise.hpp"

namespace runtime {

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
