// Screen: what screen mode shows, kept as a model of W columns and R rows.
//
// Rows 1 to R-1 are the print window, the region in which printing scrolls;
// row R is never written by printing. The cursor's column runs from 1 to
// W+1; W+1 means the row is full and the next character first makes a new
// line. Every byte takes one column. Bytes 32 to 126 show as they are; a
// byte without a role shows as its code page 437 glyph. The user's own text
// (the column name, the coprocessor setting) is the exception: a character
// of the user's code page shows as that character, in one cell, unless it
// is a control (C0 or C1, U+0080 to U+009F), whose bytes show as glyphs like
// any other control's. Within one call the characters are drawn side by side
// and the columns left over are blank at the end of the call's part on each
// row (or before a control code), so the cursor stands where the columns
// say; a character that the wrap splits is drawn on the row where it starts.
// No byte is ever sent raw.
//
// The model drives platform::screenDevice(): one write per call, the cursor
// placed explicitly before anything is shown.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/console.hpp"

namespace runtime {

struct Screen {
  int width = 80;               ///< W
  int rows = 25;                ///< R
  int row = 1;                  ///< 1 to R-1 (1 when R < 3)
  int column = 1;               ///< 1 to W+1
  bool utf8 = true;             ///< the terminal takes UTF-8
  platform::UserCodePage user;  ///< the code page of the user's own text
  bool started = false;         ///< cleared at least once, and not given back yet
  bool printerEcho = false;     ///< printed characters also go to the printer
};

/// The screen of the run.
extern Screen gScreen;

/// Where the user's own text stands in the bytes of one call: from `begin`
/// to before `end`; nowhere when they are equal.
struct UserSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

/// Sets the screen's size, the terminal's character set and the user's code
/// page; nothing is drawn yet.
void startScreen(int width, int rows, bool utf8, const platform::UserCodePage& user = {});

/// Blanks all R rows, sets up the print window, cursor to row 1, column 1.
void screenClear();

/// Prints bytes: printable ones at the cursor, wrapping after column W; the
/// codes 7 (bell), 9 (to the next tab column), 10 and 13 (new line), 11
/// (home), 12 (clear), 28 to 31 (right, left, up, down) act as the table of
/// control codes says. The bytes in `user` are the user's own text.
void screenWrite(std::string_view bytes, UserSpan user = {});

/// Writes bytes that standard output receives directly (reports, the key
/// prompt): CR goes to column 1, LF one row down (scrolling at the window's
/// last row), every other byte is shown. Before the first clear the bytes
/// are only rendered and written, not tracked. The bytes in `user` are the
/// user's own text.
void screenWriteRaw(std::string_view bytes, UserSpan user = {});

/// Sets the print window up again after the terminal lost it (a resize).
void screenWindowChanged();

/// Switches the printer echo over (on becomes off, off becomes on); it only
/// acts in screen mode.
void togglePrinterEcho();

/// Gives the screen back: the whole screen scrolls again, the cursor at
/// column 1 below the last output. Nothing when it was never cleared.
void releaseScreen();

/// What the terminal of the screen (startScreen) receives for `bytes` meant
/// for the eye, CR and LF kept as they are: ASCII 32 to 126 as it is, the
/// characters of the user's text in `user` as the screen shows them, every
/// other byte as its code page 437 glyph (on a terminal that does not take
/// UTF-8: Latin-1 where it has the glyph, else "?").
void renderGlyphs(std::string& out, std::string_view bytes, UserSpan user = {});

}  // namespace runtime
