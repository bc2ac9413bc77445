// The events that ask a batch job to stop (signals on POSIX, console
// control events on Windows), latched for the job to look at.
#pragma once

namespace platform {

/// Takes the interrupt, termination and hang-up events (Ctrl+C, Ctrl+Break
/// and the console's close on Windows) for the job: each only latches; a
/// write to a closed pipe fails instead of ending the program.
void watchStopEvents();
/// True once a stop event has come.
bool stopRequested();

}  // namespace platform
