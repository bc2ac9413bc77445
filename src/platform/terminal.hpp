// The terminal: the screen that screen mode draws on, and the keyboard the
// run watches. Every cursor and erase sequence of the program is written in
// terminal_posix.cpp; nothing else sends one.
//
// The runtime's screen model decides what the screen shows and where; the
// screen device below only carries it out. The keyboard side borrows the
// controlling terminal for the run (special keys remapped, type-ahead kept)
// and gives it back exactly as it was, also from a fatal signal.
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

/// True when the program has a controlling terminal and is in its foreground.
bool inForeground();

/// Borrows the controlling terminal for the run when the program is in its
/// foreground: takes its own process group when it does not lead one, and
/// remaps the special keys (Ctrl+C breaks, Ctrl+S pauses, Ctrl+P switches the
/// printer echo; no echo of type-ahead, no flush on those keys, no XON/XOFF,
/// no literal-next key). Every other key stays in the terminal's input.
/// Returns false, changing nothing, when there is no terminal to borrow.
bool takeKeyboard();
/// Gives the terminal back: its settings exactly as they were (only while
/// the program is still in the foreground) and the foreground to the process
/// group that had it. Safe to call more than once.
void giveKeyboardBack();
/// Remaps the keys again after the program was stopped and continued: the
/// shell resets the terminal's settings when a job stops. Only while in the
/// foreground.
void retakeKeyboard();
/// Discards every key typed so far (only on a borrowed terminal).
void discardTypeAhead();

/// The pause: beginPause switches the borrowed terminal to reading single
/// keys, keeping the keys typed before the pause aside; awaitPauseKey waits
/// for a key or a latched request and returns the requests taken (see
/// process.hpp), with kAnyKeyRequest for a key read and consumed; endPause
/// switches back and gives the keys kept aside back to the input.
void beginPause();
int awaitPauseKey();
void endPause();

/// The key prompt's wait, on standard input: discards the keys typed so far,
/// waits for one whole key (all bytes of a key that sends a sequence) and
/// reads it without echo. A break or pause key does not answer it; the
/// printer-echo key and an end request from outside do. Leaves the terminal
/// as it found it.
void waitForKey();

/// The restore for a fatal signal: scrolling region reset, cursor below the
/// output, settings and foreground given back. Only async-signal-safe calls.
void restoreTerminalNow();

}  // namespace platform
