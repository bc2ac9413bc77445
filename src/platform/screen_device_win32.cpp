// The screen on Windows: the visible window of the console's screen buffer,
// drawn with the console's own functions, and only with these:
//
//   FillConsoleOutputCharacterW, FillConsoleOutputAttribute
//                                   blank a row of the window
//   WriteConsoleOutputCharacterW    show characters at a place; nothing in
//                                   them is interpreted, the cursor stays
//   ScrollConsoleScreenBufferW      scroll the print window, clipped to it
//   SetConsoleCursorPosition        the visible cursor
//   WriteConsoleW "\a", "\r\n"      the bell; one row scrolled in at the end
//
// Not control sequences: the console interprets them only from Windows 10
// on and only when asked to, and a console that does may keep a picture of
// its own that differs from what it shows. The functions above place every
// character where the screen model says on every console, and no byte of
// the user's can act on the console, since none is ever interpreted.
//
// The window's place in the buffer is taken at the clear: row 1 is its top
// row then, whatever the window is scrolled to later, and the rows of the
// buffer above it keep what they held.
#include "platform/screen_device.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/console_win32.hpp"

namespace platform {
namespace {

// Blanks `rows` rows of `columns` cells from `from` on. Rows as wide as the
// buffer are one stretch of it, blanked at once: a console fed to a terminal
// then repaints the whole of them.
void blank(HANDLE out, COORD from, int columns, int rows, WORD attributes) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (::GetConsoleScreenBufferInfo(out, &info) == 0) return;
  DWORD done = 0;
  if (from.X == 0 && columns == info.dwSize.X) {
    const DWORD cells = static_cast<DWORD>(columns) * static_cast<DWORD>(rows);
    ::FillConsoleOutputCharacterW(out, L' ', cells, from, &done);
    ::FillConsoleOutputAttribute(out, attributes, cells, from, &done);
    return;
  }
  for (int row = 0; row < rows; ++row) {
    const COORD at{from.X, static_cast<SHORT>(from.Y + row)};
    ::FillConsoleOutputCharacterW(out, L' ', static_cast<DWORD>(columns), at, &done);
    ::FillConsoleOutputAttribute(out, attributes, static_cast<DWORD>(columns), at, &done);
  }
}

class ConsoleScreen final : public ScreenDevice {
 public:
  void clear(int rows, int windowRows) override {
    HANDLE out = consoleScreen();
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (out == nullptr || ::GetConsoleScreenBufferInfo(out, &info) == 0) return;
    out_ = out;
    left_ = info.srWindow.Left;
    top_ = info.srWindow.Top;
    columns_ = info.srWindow.Right - info.srWindow.Left + 1;
    // The model's rows, kept inside the buffer.
    rows_ = std::min<int>(rows, info.dwSize.Y - top_);
    windowRows_ = std::min(windowRows, rows_);
    attributes_ = info.wAttributes;
    blankRows(1, rows_);
    moveTo(1, 1);
  }

  // The console keeps the window's rows when its window changes size; there
  // is no region to set again.
  void restoreWindow() override {}

  void moveTo(int row, int column) override { cursor_ = place(row, column); }

  void show(std::string_view glyphs) override {
    if (out_ == nullptr) return;
    std::wstring wide = widen(glyphs);
    DWORD written = 0;
    ::WriteConsoleOutputCharacterW(out_, wide.data(), static_cast<DWORD>(wide.size()), cursor_, &written);
    // One cell per character: a surrogate pair is one character.
    int cells = 0;
    for (wchar_t c : wide)
      if (c < 0xDC00 || c > 0xDFFF) ++cells;
    cursor_.X = static_cast<SHORT>(cursor_.X + cells);
  }

  void scroll() override {
    if (out_ == nullptr) return;
    if (windowRows_ >= 2) {
      const SHORT right = static_cast<SHORT>(left_ + columns_ - 1);
      const SHORT bottom = static_cast<SHORT>(top_ + windowRows_ - 1);
      SMALL_RECT moved{left_, static_cast<SHORT>(top_ + 1), right, bottom};
      SMALL_RECT clip{left_, top_, right, bottom};
      CHAR_INFO fill;
      fill.Char.UnicodeChar = L' ';
      fill.Attributes = attributes_;
      ::ScrollConsoleScreenBufferW(out_, &moved, &clip, COORD{left_, top_}, &fill);
    } else {
      blankRows(1, 1);
    }
    moveTo(windowRows_, 1);
  }

  void bell() override {
    DWORD written = 0;
    if (out_ != nullptr) ::WriteConsoleW(out_, L"\a", 1, &written, nullptr);
  }

  void flush(int restRow) override {
    if (out_ == nullptr) return;
    ::SetConsoleCursorPosition(out_, cursor_);
    restRow_ = restRow;
  }

  void release(int restRow) override {
    if (out_ == nullptr) return;
    restRow_ = restRow;
    releaseNow();
  }

  // The cursor at column 1 of the rest row; past the window's last row the
  // console makes a new line, scrolling the buffer when the window is at its
  // end.
  void releaseNow() {
    HANDLE out = out_;
    out_ = nullptr;
    if (out == nullptr) return;
    if (restRow_ <= rows_) {
      ::SetConsoleCursorPosition(out, place(restRow_, 1));
    } else {
      DWORD written = 0;
      ::SetConsoleCursorPosition(out, place(rows_, 1));
      ::WriteConsoleW(out, L"\r\n", 2, &written, nullptr);
    }
  }

 private:
  COORD place(int row, int column) const {
    return COORD{static_cast<SHORT>(left_ + column - 1), static_cast<SHORT>(top_ + row - 1)};
  }

  void blankRows(int first, int last) {
    HANDLE out = out_;
    blank(out, place(first, 1), columns_, last - first + 1, attributes_);
  }

  HANDLE out_ = nullptr;  // while the screen is drawn on
  SHORT left_ = 0;
  SHORT top_ = 0;
  int columns_ = 80;
  int rows_ = 25;
  int windowRows_ = 24;
  WORD attributes_ = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
  COORD cursor_{0, 0};
  int restRow_ = 1;
};

ConsoleScreen gConsoleScreen;
ScreenDevice* gScreenDevice = &gConsoleScreen;

}  // namespace

ScreenDevice& screenDevice() { return *gScreenDevice; }
void setScreenDevice(ScreenDevice* device) { gScreenDevice = device != nullptr ? device : &gConsoleScreen; }

void clearControllingTerminal() {
  // Standard output goes elsewhere; the console, when there is one, is
  // cleared all the same, its window only.
  HANDLE screen = anyConsoleScreen();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (screen == nullptr || ::GetConsoleScreenBufferInfo(screen, &info) == 0) return;
  const SMALL_RECT& w = info.srWindow;
  blank(screen, COORD{w.Left, w.Top}, w.Right - w.Left + 1, w.Bottom - w.Top + 1, info.wAttributes);
  ::SetConsoleCursorPosition(screen, COORD{w.Left, w.Top});
}

void releaseScreenNow() { gConsoleScreen.releaseNow(); }

}  // namespace platform
