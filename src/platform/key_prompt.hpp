// The key prompt's wait: the one key that answers "Beliebige Taste zum
// Fortsetzen drücken" at the end of a run that did not end normally.
#pragma once

namespace platform {

/// Waits, on standard input, for one whole key (all bytes of a key that
/// sends a sequence) and reads it without echo, after discarding the keys
/// typed so far; the keys typed after it stay in the input. A break or pause
/// key does not answer it; the printer-echo key and an end request from
/// outside do. Leaves the terminal as it found it.
void waitForKey();

}  // namespace platform
