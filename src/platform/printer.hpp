// The printer: the system's first printer device. On POSIX the print
// spooler, fed through its standard input; on Windows LPT1 where it exists,
// else the default printer through the spooler, one document for the run.
//
// Printing to it never reports an error: when the printer cannot be reached
// or stops taking text, what is sent is dropped and the run goes on.
#pragma once

#include <string_view>

namespace platform {

/// Sends `bytes` to the printer; the first call opens it (on POSIX it starts
/// `lp`, found on the search path, in a process group of its own so the
/// run's keys do not reach it, its own output discarded).
void printerWrite(std::string_view bytes);

/// Ends the printer's input (and the document) and waits a short while for
/// the spooler to take it; nothing when it was never opened.
void closePrinter();

}  // namespace platform
