// Shared by the Windows console, screen and keyboard (console_win32.cpp):
// the console's handles, and the conversion of the program's UTF-8 glyphs to
// the console's UTF-16.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace platform {

/// Standard output when it is the console's screen buffer, else nullptr.
HANDLE consoleScreen();
/// The console's screen buffer whether or not standard output goes to it
/// (CONOUT$, opened on the first call), else nullptr.
HANDLE anyConsoleScreen();
/// The console's input: standard input when it is the console, else
/// CONIN$ (opened on the first call), else nullptr.
HANDLE consoleInput();

/// `utf8` as UTF-16; a byte that is not part of a valid sequence becomes
/// U+FFFD (the screen model hands over valid sequences only).
std::wstring widen(std::string_view utf8);

}  // namespace platform
