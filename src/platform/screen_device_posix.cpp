// The screen device on POSIX terminals. These are all the sequences the
// program sends, and it sends them from here only:
//
//   ESC [ H          cursor to row 1, column 1
//   ESC [ 2 J        erase the whole screen
//   ESC [ t ; b r    scrolling region rows t to b (the terminal homes the
//                    cursor after it, so a cursor placement always follows)
//   ESC [ r          scrolling region back to the whole screen
//   ESC [ r ; c H    cursor to row r, column c
//   ESC [ 2 K        erase the cursor's row (how a window of one row scrolls)
//   LF               on the region's last row: scrolls the region by one row
//   BEL              the bell
//
// The terminal's own wrapping is never relied on: after the last column the
// cursor is always placed anew.
#include "platform/screen_device.hpp"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/console.hpp"
#include "platform/terminal_posix.hpp"
#include "platform/write_all_posix.hpp"

namespace platform {
namespace {

constexpr char kClear[] = "\x1b[H\x1b[2J";

// Appends a decimal number; no locale, no allocation beyond the string's.
void appendNumber(std::string& out, int value) {
  char digits[12];
  int n = 0;
  unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0 && n < 11);
  while (n > 0) out += digits[--n];
}

void appendMove(std::string& out, int row, int column) {
  out += "\x1b[";
  appendNumber(out, row);
  out += ';';
  appendNumber(out, column);
  out += 'H';
}

// What a fatal signal writes to give the screen back: prepared at every
// flush, so the handler only writes it.
char gRest[48];
volatile std::sig_atomic_t gRestLength = 0;

class TerminalScreen final : public ScreenDevice {
 public:
  void clear(int rows, int windowRows) override {
    rows_ = rows;
    windowRows_ = windowRows;
    out_ += kClear;
    // A region of one row is ignored by some terminals; a window of one row
    // scrolls by erasing its row instead.
    region_ = windowRows >= 2 && windowRows < rows;
    restoreWindow();
  }

  void restoreWindow() override {
    if (region_) {
      out_ += "\x1b[1;";
      appendNumber(out_, windowRows_);
      out_ += 'r';
    }
    appendMove(out_, 1, 1);
  }

  void moveTo(int row, int column) override { appendMove(out_, row, column); }

  void show(std::string_view glyphs) override { out_ += glyphs; }

  void scroll() override {
    if (windowRows_ >= 2) {
      appendMove(out_, windowRows_, 1);
      out_ += '\n';
    } else {
      appendMove(out_, 1, 1);
      out_ += "\x1b[2K";
    }
  }

  void bell() override { out_ += '\a'; }

  void flush(int restRow) override {
    if (!out_.empty()) writeOut(out_);
    out_.clear();
    prepareRest(restRow);
  }

  void release(int restRow) override {
    flush(restRow);
    std::sig_atomic_t length = gRestLength;
    gRestLength = 0;
    writeOut(std::string_view(gRest, static_cast<std::size_t>(length)));
  }

 private:
  void prepareRest(int restRow) {
    std::string rest;
    if (region_) rest += "\x1b[r";
    if (restRow <= rows_) {
      appendMove(rest, restRow, 1);
    } else {
      appendMove(rest, rows_, 1);
      rest += '\n';
    }
    gRestLength = 0;
    std::size_t n = std::min(rest.size(), sizeof gRest);
    std::copy_n(rest.data(), n, gRest);
    gRestLength = static_cast<std::sig_atomic_t>(n);
  }

  std::string out_;
  int rows_ = 25;
  int windowRows_ = 24;
  bool region_ = false;
};

TerminalScreen gTerminalScreen;
ScreenDevice* gScreenDevice = &gTerminalScreen;

}  // namespace

ScreenDevice& screenDevice() { return *gScreenDevice; }
void setScreenDevice(ScreenDevice* device) { gScreenDevice = device != nullptr ? device : &gTerminalScreen; }

void clearControllingTerminal() {
  int fd = controllingTerminal();
  // A background job that wrote here would be stopped (or would disturb the
  // foreground program), so only the foreground clears.
  if (foreground(fd)) writeAll(fd, kClear, sizeof kClear - 1);
}

void releaseScreenNow() {
  std::sig_atomic_t length = gRestLength;
  gRestLength = 0;
  if (length > 0) writeAll(1, gRest, static_cast<std::size_t>(length));
}

}  // namespace platform
