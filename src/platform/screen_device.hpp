// The screen device: the terminal that screen mode draws on. Every cursor
// and erase sequence of the program is written by its implementation;
// nothing else sends one.
//
// The runtime's screen model decides what the screen shows and where; the
// device only carries it out, and gives the screen back at the end, also
// from a fatal signal.
#pragma once

#include <string_view>

namespace platform {

/// What a screen can be asked to do. Rows and columns count from 1. One
/// implementation drives the real terminal; tests put an in-memory screen in
/// its place with setScreenDevice.
class ScreenDevice {
 public:
  virtual ~ScreenDevice() = default;
  /// Blanks all `rows` rows and makes rows 1 to `windowRows` the region that
  /// scrolls; the cursor goes to row 1, column 1.
  virtual void clear(int rows, int windowRows) = 0;
  /// Sets the scrolling region again after the terminal lost it (a resize).
  virtual void restoreWindow() = 0;
  /// Puts the cursor at `row`, `column`.
  virtual void moveTo(int row, int column) = 0;
  /// Shows `glyphs` (UTF-8 text of one cell per character) from the cursor
  /// on; the caller keeps them inside the row.
  virtual void show(std::string_view glyphs) = 0;
  /// Scrolls the region up by one row; the cursor goes to column 1 of its
  /// last row.
  virtual void scroll() = 0;
  /// Sounds the bell; the cursor does not move.
  virtual void bell() = 0;
  /// Hands everything asked so far to the terminal, in one write.
  /// `restRow` is the row at which a shell could go on if the run ended now.
  virtual void flush(int restRow) = 0;
  /// Gives the screen back: the whole screen scrolls again and the cursor
  /// stands at column 1 of `restRow` (past the last row: one row scrolled in).
  virtual void release(int restRow) = 0;
};

/// The device in use: the real terminal behind standard output unless a test
/// has put another in place.
ScreenDevice& screenDevice();
/// Puts `device` in place of the terminal; nullptr gives the terminal back.
void setScreenDevice(ScreenDevice* device);

/// Clears the controlling terminal when standard output is not the terminal,
/// provided the program is in the terminal's foreground; otherwise nothing.
void clearControllingTerminal();

/// Gives the real terminal's screen back from a fatal signal, as release
/// would at the row of the last flush; nothing when it was released already
/// or never drawn on. Only async-signal-safe calls.
void releaseScreenNow();

}  // namespace platform
