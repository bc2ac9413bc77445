// The printer: the system's print spooler, fed through its standard input.
//
// Printing to it never reports an error: when the spooler cannot be started
// or stops taking text, what is sent is dropped and the run goes on.
#pragma once

#include <string_view>

namespace platform {

/// Sends `bytes` to the printer; the first call starts the spooler (`lp`,
/// found on the search path, in a process group of its own so the run's keys
/// do not reach it, its own output discarded).
void printerWrite(std::string_view bytes);

/// Ends the printer's input and waits a short while for the spooler to take
/// it; nothing when it was never started.
void closePrinter();

}  // namespace platform
