/*
 * Sends texts and values to the console, through the screen model or as bytes to standard output,
 * as gConsole.mode says. Items go through printItem, which settles channel writes, starts a fresh
 * line where needed and passes the characters to writeChars; raw writes skip those steps. Both
 * routes keep gConsole.column current, because itemFits decides from it. startConsole sets the
 * mode and width they rely on.
 */
#include "runtime/console_writer.hpp"

#include "platform/console.hpp"
#include "platform/printer.hpp"
#include "platform/screen_device.hpp"
#include "runtime/channel_writes.hpp"
#include "runtime/screen.hpp"
#include "runtime/value_form.hpp"

namespace runtime {

ConsoleWriter gConsole;

namespace {

// Follows the stream column over bytes as they are written.
void advanceColumn(std::string_view bytes) {
  for (char c : bytes) {
    switch (c) {
      case '\r':
      case '\n':
      case 11:
      case 12: gConsole.column = 1; break;
      // Moves to the next stop, eight columns apart: from column 8 to 9, from 9 to 17.
      case '\t': gConsole.column = ((gConsole.column - 1) / 8 + 1) * 8 + 1; break;
      case '\0': break;
      default: ++gConsole.column; break;
    }
  }
}

// Writes the characters of an item. On the screen they go through its model;
// in the stream CR and LF become CR LF and code 0 is dropped.
void writeChars(std::string_view bytes, UserSpan user = {}) {
  if (gConsole.mode == ConsoleMode::screen) {
    screenWrite(bytes, user);
    gConsole.column = gScreen.column;
    return;
  }
  std::string out;
  out.reserve(bytes.size() + 8);
  for (char c : bytes) {
    if (c == '\r' || c == '\n')
      out += "\r\n";
    else if (c != '\0')
      out += c;
  }
  platform::writeOut(out);
  // Counting `bytes` rather than `out` gives the same column, as CR alone already resets it to 1.
  advanceColumn(bytes);
}

void printItem(std::string_view item, bool endLine, UserSpan user = {}) {
  // Comes first, so that a failed channel write raises its error before any of the item shows.
  settleTransfers();
  // At column 1 no break is made, so an overlong item does not leave an empty line above it.
  if (!itemFits(item.size()) && gConsole.column > 1) writeChars("\r");
  writeChars(item, user);
  if (endLine) writeChars("\r");
}

// Writes bytes straight to standard output (writeRaw), the user's own in `user`.
void writeStraight(std::string_view bytes, UserSpan user) {
  if (gConsole.mode == ConsoleMode::screen) {
    screenWriteRaw(bytes, user);
    gConsole.column = gScreen.column;
    return;
  }
  platform::writeOut(bytes);
  advanceColumn(bytes);
}

}  // namespace

void startConsole() {
  gConsole.mode = platform::isConsole(1) ? ConsoleMode::screen : ConsoleMode::stream;
  platform::ScreenSize size = platform::screenSize();
  gConsole.width = size.columns;
  gConsole.rows = size.rows;
  gConsole.column = 1;
  startScreen(gConsole.width, gConsole.rows, platform::terminalIsUtf8(), platform::userCodePage());
}

void clearScreen() {
  settleTransfers();
  if (gConsole.mode == ConsoleMode::screen) {
    screenClear();
  } else {
    platform::clearControllingTerminal();
  }
  gConsole.column = 1;
}

void giveConsoleBack() {
  platform::closePrinter();
  releaseScreen();
}

bool itemFits(std::size_t length) {
  long long p = gConsole.column - 1;
  long long w = gConsole.width;
  // With W 80 and column 71, p is 70: 10 characters fit, 11 do not.
  return !(length >= 256 || p > w || w - p < static_cast<long long>(length));
}

void printText(std::string_view text, bool endLine) { printItem(text, endLine); }

void printUserText(std::string_view text, UserSpan user, bool endLine) { printItem(text, endLine, user); }

void printValue(float value, bool endLine) {
  std::string item = formatValue(value);
  // The blank counts towards the fit: a five-character value needs six free columns.
  item += ' ';
  printItem(item, endLine);
}

void writeRaw(std::string_view bytes) { writeStraight(bytes, {}); }

void writeUserRaw(std::string_view bytes) { writeStraight(bytes, UserSpan{0, bytes.size()}); }

}  // namespace runtime
