#include "runtime/screen.hpp"

#include <algorithm>
#include <array>

#include "platform/console.hpp"
#include "platform/printer.hpp"
#include "platform/screen_device.hpp"
#include "runtime/code_page_437.hpp"

namespace runtime {

Screen gScreen;

namespace {

// Length of a valid UTF-8 sequence starting at `p`, or 0 when there is none.
// The C1 controls (U+0080 to U+009F) are no characters to show: a terminal
// that takes them in UTF-8 would act on U+009B as on ESC [.
std::size_t utf8Length(const unsigned char* p, std::size_t avail) {
  unsigned char b = p[0];
  std::size_t len;
  char32_t min;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    min = 0xA0;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    min = 0x10000;
  } else
    return 0;
  if (avail < len) return 0;
  char32_t cp = b & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void appendGlyph(std::string& out, unsigned char b, bool utf8) {
  char32_t cp = codePage437(b);
  if (utf8) {
    appendUtf8(out, cp);
  } else if ((cp >= 0x20 && cp < 0x7F) || (cp >= 0xA0 && cp <= 0xFF)) {
    out += static_cast<char>(cp);
  } else {
    out += '?';
  }
}

// The device's cursor stands where the drawing goes on.
bool gPlaced = false;
// Cells owed to the model: a character of several bytes is drawn in one
// cell, while the model gives each of its bytes a column. The characters of
// one text stand side by side, and the cells left over are drawn blank where
// the text's part on the row ends (before a control code, a new line or the
// end of the call), so the device's cursor then stands where the model's does.
int gSpare = 0;
// The glyphs of one run of characters, and what the printer echo gets.
std::string gGlyphs;
std::string gEcho;

int windowRows() { return gScreen.rows > 2 ? gScreen.rows - 1 : 1; }

platform::ScreenDevice& device() { return platform::screenDevice(); }

// Where the next cell is drawn: behind the characters drawn so far.
int drawnColumn() { return gScreen.column - gSpare; }

void place() {
  if (gPlaced) return;
  device().moveTo(gScreen.row, std::min(drawnColumn(), gScreen.width));
  gPlaced = true;
}

// Draws `glyphs`, `bytes` columns of the model of which `spare` are owed.
void show(std::string_view glyphs, int bytes, int spare) {
  device().show(glyphs);
  gScreen.column += bytes;
  gSpare += spare;
  // In the last column the terminal would wrap by itself; it is never asked to.
  if (drawnColumn() > gScreen.width) gPlaced = false;
  if (gScreen.printerEcho) gEcho += glyphs;
}

void settleSpare() {
  if (gSpare == 0) return;
  place();
  gGlyphs.assign(static_cast<std::size_t>(gSpare), ' ');
  gSpare = 0;
  show(gGlyphs, 0, 0);
}

void newLine() {
  settleSpare();
  if (gScreen.row < windowRows()) {
    ++gScreen.row;
  } else {
    device().scroll();
  }
  gScreen.column = 1;
  gPlaced = false;
  if (gScreen.printerEcho) gEcho += "\r\n";
}

void showBlank() {
  if (gScreen.column > gScreen.width) newLine();
  place();
  show(" ", 1, 0);
}

bool hasRole(unsigned char b) { return b == 7 || (b >= 9 && b <= 13) || (b >= 28 && b <= 31); }

// The bytes of one call, and where the user's own text stands in them.
struct Text {
  const unsigned char* p;
  std::size_t n;
  UserSpan user;
};

// A character of the user's code page that the screen shows in one cell:
// its length in bytes, and its code point where the terminal gets it
// converted. A length of 0: the byte shows as its glyph.
struct Character {
  std::size_t length = 0;
  char32_t codePoint = 0;
};

Character userCharacter(const Text& t, std::size_t i) {
  if (i < t.user.begin || i >= t.user.end || t.p[i] < 0x80) return {};
  const platform::UserCodePage& page = gScreen.user;
  if (page.utf8) {
    // Shown as it is, where the terminal takes UTF-8; a character never
    // reaches past the user's text.
    if (!gScreen.utf8) return {};
    return {utf8Length(t.p + i, std::min(t.user.end, t.n) - i), 0};
  }
  // The C1 controls, and the bytes the code page has no character for, show
  // as glyphs.
  const char32_t c = page.characters[t.p[i]];
  if (c < 0xA0) return {};
  // A terminal that does not take UTF-8 takes the user's own code page.
  return {1, gScreen.utf8 ? c : 0};
}

void appendCharacter(std::string& out, const Text& t, std::size_t i, const Character& c) {
  if (c.length == 0)
    appendGlyph(out, t.p[i], gScreen.utf8);
  else if (c.codePoint != 0)
    appendUtf8(out, c.codePoint);
  else
    out.append(reinterpret_cast<const char*>(t.p + i), c.length);
}

// Shows the printable bytes from `i` on, as many as the row has columns for,
// in one piece; returns where it stopped. A character whose bytes the wrap
// would split is left for showSplit.
std::size_t showRun(const Text& t, std::size_t i, bool (*role)(unsigned char)) {
  if (gScreen.column > gScreen.width) newLine();
  place();
  const int cells = gScreen.width - gScreen.column + 1;  // at least 1: the row is not full
  std::size_t room = static_cast<std::size_t>(cells);
  gGlyphs.clear();
  std::size_t start = i;
  int spare = 0;
  while (i < t.n && i - start < room && !role(t.p[i])) {
    const Character c = userCharacter(t, i);
    const std::size_t len = std::max<std::size_t>(c.length, 1);
    if (len > room - (i - start)) break;
    appendCharacter(gGlyphs, t, i, c);
    spare += static_cast<int>(len) - 1;
    i += len;
  }
  if (i > start) show(gGlyphs, static_cast<int>(i - start), spare);
  return i;
}

// A character whose `bytes` run past the row's end: drawn where it starts,
// its other bytes taking their columns on the rows after.
void showSplit(std::string_view glyph, int bytes) {
  int room = gScreen.width - gScreen.column + 1;
  show(glyph, room, room - 1);
  int rest = bytes - room;
  while (rest > 0) {
    newLine();
    int here = std::min(rest, gScreen.width);
    gScreen.column += here;
    gSpare += here;
    rest -= here;
  }
}

// Shows the printable bytes from `i` on (a run, or a split character);
// returns where it stopped.
std::size_t showPrintable(const Text& t, std::size_t i, bool (*role)(unsigned char)) {
  std::size_t next = showRun(t, i, role);
  if (next > i) return next;
  // Nothing fitted: a row has room for any single byte, so this is a
  // character of several bytes.
  const Character c = userCharacter(t, i);
  gGlyphs.clear();
  appendCharacter(gGlyphs, t, i, c);
  showSplit(gGlyphs, static_cast<int>(c.length));
  return i + c.length;
}

void control(unsigned char b) {
  Screen& s = gScreen;
  settleSpare();
  switch (b) {
    case 7: device().bell(); break;
    case 9:
      do showBlank();
      while ((s.column - 1) % 8 != 0);
      break;
    case 10:
    case 13: newLine(); break;
    case 11:
      s.row = 1;
      s.column = 1;
      break;
    case 12: screenClear(); break;
    case 28:
      if (s.column < s.width)
        ++s.column;
      else if (s.row < windowRows()) {
        ++s.row;
        s.column = 1;
      }
      break;
    case 29:
      if (s.column > 1)
        --s.column;
      else if (s.row > 1) {
        --s.row;
        s.column = s.width;
      }
      break;
    case 30:
      if (s.row > 1) --s.row;
      break;
    case 31:
      if (s.row < windowRows()) ++s.row;
      break;
    default: break;
  }
  gPlaced = false;
}

int restRow() { return gScreen.column == 1 ? gScreen.row : gScreen.row + 1; }

// Ends a call: the visible cursor where the model's stands, all of it handed
// to the terminal in one write, the echo to the printer.
void finish() {
  settleSpare();
  place();
  device().flush(restRow());
  if (!gEcho.empty()) platform::printerWrite(gEcho);
  gEcho.clear();
}

bool crOrLf(unsigned char b) { return b == '\r' || b == '\n'; }

}  // namespace

void startScreen(int width, int rows, bool utf8, const platform::UserCodePage& user) {
  gScreen.width = std::max(width, 1);
  gScreen.rows = std::max(rows, 1);
  gScreen.utf8 = utf8;
  gScreen.user = user;
  gScreen.row = 1;
  gScreen.column = 1;
  gScreen.started = false;
}

void screenClear() {
  device().clear(gScreen.rows, windowRows());
  gScreen.row = 1;
  gScreen.column = 1;
  gScreen.started = true;
  gPlaced = true;
  device().flush(restRow());
}

void screenWrite(std::string_view bytes, UserSpan user) {
  const Text t{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), user};
  const unsigned char* p = t.p;
  for (std::size_t i = 0; i < t.n;) {
    if (hasRole(p[i])) {
      control(p[i++]);
    } else {
      i = showPrintable(t, i, hasRole);
    }
  }
  finish();
}

void screenWriteRaw(std::string_view bytes, UserSpan user) {
  if (!gScreen.started) {
    // Before the first clear (the start-up echo): where the shell left the
    // cursor, and cleared away right after.
    std::string out;
    renderGlyphs(out, bytes, user);
    platform::writeOut(out);
    return;
  }
  const Text t{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), user};
  const unsigned char* p = t.p;
  const std::size_t n = t.n;
  for (std::size_t i = 0; i < n;) {
    if (p[i] == '\r') {
      settleSpare();
      gScreen.column = 1;
      gPlaced = false;
      ++i;
    } else if (p[i] == '\n') {
      // A line feed keeps the column; after CR it makes the new line.
      int column = gScreen.column;
      newLine();
      gScreen.column = column;
      ++i;
    } else {
      i = showPrintable(t, i, crOrLf);
    }
  }
  finish();
}

void screenWindowChanged() {
  if (!gScreen.started) return;
  device().restoreWindow();
  gPlaced = false;
  finish();
}

void togglePrinterEcho() { gScreen.printerEcho = !gScreen.printerEcho; }

void releaseScreen() {
  if (!gScreen.started) return;
  gScreen.started = false;
  device().release(restRow());
}

void renderGlyphs(std::string& out, std::string_view bytes, UserSpan user) {
  const Text t{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), user};
  for (std::size_t i = 0; i < t.n;) {
    const unsigned char b = t.p[i];
    if (const Character c = userCharacter(t, i); c.length > 0) {
      appendCharacter(out, t, i, c);
      i += c.length;
      continue;
    }
    if (b == '\r' || b == '\n' || (b >= 32 && b < 127))
      out += static_cast<char>(b);
    else
      appendGlyph(out, b, gScreen.utf8);
    ++i;
  }
}

}  // namespace runtime
