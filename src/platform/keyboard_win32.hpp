// Shared by the Windows keyboard, pause and key prompt: the key watch, which
// reads the console's input for the whole run (see keyboard_win32.cpp).
#pragma once

namespace platform {

/// True while the key watch reads the console's input; false once the
/// input is gone.
bool keyWatchRunning();

/// Tells the key watch whether the run is halted: while it is, a key that is
/// not Shift, Ctrl, Ins, a lock key or Alt latches kAnyKeyRequest and is
/// taken.
void setKeysPaused(bool paused);

/// Starts the key prompt's wait: the keys typed so far are discarded, and
/// the next key pressed that is more than Shift, Ctrl, Alt or a lock key
/// answers the prompt and is taken.
void beginPromptKey();
/// True once a key answered the prompt, or the console's input is gone.
bool promptKeyTaken();
/// Ends the prompt's wait; later keys are kept for the next program.
void endPromptKey();

/// Waits until the key watch or the console's control handler has latched
/// a request or taken the prompt's key since the last wait (at once if it
/// did in between).
void awaitKeyWatch();

/// True once the console is going away: its window closed, the user logging
/// off, the system shutting down.
bool consoleGoing();

}  // namespace platform
