// The keyboard: the controlling terminal borrowed for the run, so the run's
// special keys reach it as requests (see signals.hpp) and every other key
// stays in the terminal's input for the shell; given back exactly as it was,
// also from a fatal signal.
//
// The pause (pause.hpp) and the key prompt (key_prompt.hpp) read keys of
// their own.
#pragma once

#include "platform/screen_device.hpp"

namespace platform {

/// True when the program has a controlling terminal and is in its foreground.
bool inForeground();

/// Borrows the controlling terminal for the run when the program is in its
/// foreground: takes its own process group when it does not lead one, and
/// remaps the special keys (Ctrl+C breaks, Ctrl+S pauses, Ctrl+P switches the
/// printer echo; no echo of type-ahead, no flush on those keys, no XON/XOFF,
/// no literal-next key). Every other key stays in the terminal's input.
/// Returns false, changing nothing, when there is no terminal to borrow.
bool takeKeyboard();
/// Gives the terminal back at the end of the run: as giveKeyboardBackNow.
void giveKeyboardBack();
/// Gives the terminal back: its settings exactly as they were (only while
/// the program is still in the foreground) and the foreground to the process
/// group that had it. Safe to call more than once; only async-signal-safe
/// calls, so the fatal-signal path uses it too.
void giveKeyboardBackNow();
/// Gives the whole terminal back from a fatal path: the screen
/// (releaseScreenNow), then the keyboard (giveKeyboardBackNow). Only
/// async-signal-safe calls.
inline void giveTerminalBackNow() {
  releaseScreenNow();
  giveKeyboardBackNow();
}
/// Remaps the keys again after the program was stopped and continued: the
/// shell resets the terminal's settings when a job stops. Only while in the
/// foreground.
void retakeKeyboard();
/// Discards every key typed so far (only on a borrowed terminal).
void discardTypeAhead();

}  // namespace platform
