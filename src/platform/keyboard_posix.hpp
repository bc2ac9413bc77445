// Shared by the POSIX keyboard and pause: the settings of the borrowed
// terminal. The keyboard owns them; the pause switches them through here.
#pragma once

#include <termios.h>

namespace platform {

/// True while the terminal is borrowed (its settings are owed back).
bool keyboardBorrowed();
/// The run's remapped settings.
const struct termios& remappedSettings();
/// Sets `settings` on the borrowed terminal now; on success they are the
/// ones in force, which a continue after a stop sets again.
bool useSettings(const struct termios& settings);
/// Back to the remapped settings: set while in the foreground, and in force
/// from now on either way.
void useRemappedSettings();

}  // namespace platform
