// Shared by the POSIX services: the signals behind the run's keys, for the
// terminal's waits.
#pragma once

#include <csignal>

namespace platform {

/// Takes the signals of the remapped pause and printer-echo keys over.
void takeKeySignals();

/// The signals that latch requests, for a wait that must not miss one:
/// blockRequestSignals blocks them and returns nothing; the wait unblocks
/// them atomically with requestSignalsUnblocked(), and unblockRequestSignals
/// restores the mask that was in place.
void blockRequestSignals();
void unblockRequestSignals();
const sigset_t* requestSignalsUnblocked();

}  // namespace platform
