// The start of a run: the checks made before the driver's first step, and
// what they found out that the run's end still needs to know.
#pragma once

namespace runtime {

/// Settles how the process starts threads and takes memory, before the
/// run's first thread and first large allocation
/// (platform::settleThreadsAndMemory).
void settleProcess();

/// The start-up checks: the standard streams the process was started
/// without given the null device, the "NO87" echo, the interactive test, the signals
/// taken over, the console mode settled.
void startUpChecks();

/// True when both standard input and standard output are the terminal and
/// the program is in its foreground, as startUpChecks found; false before.
bool interactive();

}  // namespace runtime
