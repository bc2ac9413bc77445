// The console device: standard output, the terminal behind it, its size.
// The screen itself is driven through screen_device.hpp.
//
// Nothing here words a message or decides what is shown; the console writer
// of the runtime does. Writes never report an error: a refused or cut write
// to standard output is dropped, as the program's console output demands.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace platform {

/// True when standard input (0) or standard output (1) is the console: the
/// controlling terminal. A file, a pipe or any other terminal is not.
bool isConsole(int descriptor);

struct ScreenSize {
  int columns = 80;
  int rows = 25;
};

/// The window size of the controlling terminal, else 80 x 25. A size of 0
/// in either direction is never returned.
ScreenSize screenSize();

/// Hands bytes to standard output at once, in order, with no buffer in
/// between; retries interrupted and partial writes, drops the rest on error.
void writeOut(std::string_view bytes);

/// True when the terminal's character set is UTF-8 (from the locale settings).
bool terminalIsUtf8();

/// The code page the user's own text comes in (the command tail, the
/// environment) and the user reads on the screen: UTF-8, or one byte per
/// character.
struct UserCodePage {
  bool utf8 = true;
  /// With one byte per character: the character (Unicode) of each byte,
  /// 0 where the code page has none (or where a byte only starts one).
  std::array<char32_t, 256> characters{};
};

/// The user's code page: on Windows the console's output code page, on POSIX
/// the character set of the locale (UTF-8 where the terminal takes UTF-8);
/// no character at all where neither can be told.
UserCodePage userCodePage();

}  // namespace platform
