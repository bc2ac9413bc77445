// ConsoleWriter: the program's console output.
//
// The console is in screen mode or stream mode, settled once by
// startConsole. Items are texts or values; an item that would run past the
// right margin (W columns) starts a fresh line unless it already starts one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/screen.hpp"

namespace runtime {

enum class ConsoleMode { screen, stream };

struct ConsoleWriter {
  ConsoleMode mode = ConsoleMode::stream;
  int width = 80;  ///< W: the screen's columns
  int rows = 25;   ///< R: the screen's rows
  int column = 1;  ///< where the next character of the line will stand
};

/// The console state of the run.
extern ConsoleWriter gConsole;

/// Settles the console mode and reads W and R; called once before the first
/// print. Screen mode when standard output is a terminal.
void startConsole();

/// Clears the screen and puts the cursor home; on a redirected standard output
/// the terminal is cleared (when there is one) and nothing is written out.
void clearScreen();

/// Gives the console back at the end of the run: the printer's input ended,
/// the screen's print window given up with the cursor below the last output.
void giveConsoleBack();

/// Prints `text` as one item; a line end follows when `endLine` is set.
void printText(std::string_view text, bool endLine);

/// Prints `text` as printText does, the bytes in `user` being the user's own
/// text (the column name): on the screen they are drawn in the user's code
/// page (screen.hpp).
void printUserText(std::string_view text, UserSpan user, bool endLine);

/// Prints formatValue(value) (value_form.hpp) and one blank as one item;
/// then a line end when `endLine` is set.
void printValue(float value, bool endLine);

/// Writes bytes straight to standard output, bypassing the fitting rule: the
/// reports, the break text and the key prompt. CR LF in `bytes` ends a line;
/// on the screen they are shown as glyphs and tracked by its cursor.
void writeRaw(std::string_view bytes);

/// Writes the user's own bytes (the coprocessor setting's value) as writeRaw
/// does; on the screen they are drawn in the user's code page.
void writeUserRaw(std::string_view bytes);

/// Whether an item of `length` characters fits at the current column: the
/// fitting rule against W.
bool itemFits(std::size_t length);

}  // namespace runtime
