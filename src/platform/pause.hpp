// The pause: while a run is halted, the borrowed terminal (keyboard.hpp)
// reads single keys, and the first key that is not taken without a request
// resumes the run. Keys typed before the pause never count as that key and
// stay in the input.
#pragma once

namespace platform {

/// Switches the borrowed terminal to reading single keys, keeping the keys
/// typed before the pause aside; nothing when the terminal is not borrowed.
void beginPause();
/// Waits for a key or a latched request and returns the requests taken (see
/// signals.hpp), with kAnyKeyRequest for a key read and consumed: one whole
/// key, the keys typed after it left in the input. The Ins key is taken and
/// asks nothing.
int awaitPauseKey();
/// Switches back and gives the keys kept aside back to the input, ahead of
/// those typed after the resume key.
void endPause();

}  // namespace platform
