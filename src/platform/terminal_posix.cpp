// The terminal on POSIX systems. These are all the sequences the program
// sends, and it sends them from here only:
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
// cursor is always placed anew. Keys are watched by remapping the special
// characters of the controlling terminal, so every other key stays in its
// input for the shell.
#include "platform/terminal.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/console.hpp"
#include "platform/process.hpp"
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
    std::memcpy(gRest, rest.data(), n);
    gRestLength = static_cast<std::sig_atomic_t>(n);
  }

  std::string out_;
  int rows_ = 25;
  int windowRows_ = 24;
  bool region_ = false;
};

TerminalScreen gTerminalScreen;
ScreenDevice* gScreen = &gTerminalScreen;

// The controlling terminal, opened once; -1 when there is none.
int gTty = -2;
// Its settings before the run, the run's own, and whether they are owed back.
struct termios gSaved;
struct termios gRemapped;
struct termios gInForce;  // the run's settings now: remapped, or the pause's
volatile std::sig_atomic_t gRestoreOwed = 0;
// The process group that had the terminal's foreground, when the run took it.
pid_t gSavedGroup = 0;
volatile std::sig_atomic_t gGroupOwed = 0;

int tty() {
  if (gTty == -2) gTty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  return gTty;
}

bool foreground(int fd) { return fd >= 0 && ::tcgetpgrp(fd) == ::getpgrp(); }

// Changing the terminal's settings or foreground from a process that is not
// (or no longer) in the foreground would stop it; blocked, the call returns.
struct TtouBlocked {
  TtouBlocked() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &block, &before);
  }
  ~TtouBlocked() { ::sigprocmask(SIG_SETMASK, &before, nullptr); }
  TtouBlocked(const TtouBlocked&) = delete;
  TtouBlocked& operator=(const TtouBlocked&) = delete;
  sigset_t before;
};

// The pause: how the keys typed before it are kept from being taken as the
// resume key.
enum class PauseWay { none, consume, holdAndGiveBack, growth };
PauseWay gPauseWay = PauseWay::none;
std::string gHeld;
int gQueuedAtPause = 0;

int queued(int fd) {
  int n = 0;
  if (::ioctl(fd, FIONREAD, &n) != 0) return 0;
  return n;
}

// Whether keys can be put back into the terminal's input: some systems allow
// that only to a privileged process, and the attempt would lose them.
bool canGiveKeysBack() {
  std::FILE* f = std::fopen("/proc/sys/dev/tty/legacy_tiocsti", "r");
  if (f == nullptr) return true;
  int c = std::fgetc(f);
  std::fclose(f);
  return c == '1';
}

}  // namespace

ScreenDevice& screenDevice() { return *gScreen; }
void setScreenDevice(ScreenDevice* device) { gScreen = device != nullptr ? device : &gTerminalScreen; }

void clearControllingTerminal() {
  int fd = tty();
  // A background job that wrote here would be stopped (or would disturb the
  // foreground program), so only the foreground clears.
  if (foreground(fd)) writeAll(fd, kClear, sizeof kClear - 1);
}

bool inForeground() { return foreground(tty()); }

bool takeKeyboard() {
  if (gRestoreOwed) return true;
  int fd = tty();
  TtouBlocked blocked;
  if (!foreground(fd)) return false;
  struct termios saved {};
  if (::tcgetattr(fd, &saved) != 0) return false;
  // The keys signal the whole foreground group: a script that started the
  // program would be ended or stopped by them, so the run takes a group of
  // its own for itself.
  pid_t group = ::getpgrp();
  if (group != ::getpid() && ::setpgid(0, 0) == 0) {
    if (::tcsetpgrp(fd, ::getpid()) == 0) {
      gSavedGroup = group;
      gGroupOwed = 1;
    } else {
      ::setpgid(0, group);
    }
  }
  takeKeySignals();
  struct termios remapped = saved;
  remapped.c_cc[VINTR] = 0x03;   // Ctrl+C: break
  remapped.c_cc[VQUIT] = 0x13;   // Ctrl+S: pause
  remapped.c_cc[VSUSP] = 0x10;   // Ctrl+P: printer echo
  remapped.c_cc[VLNEXT] = _POSIX_VDISABLE;  // else Ctrl+V would hide the next key
  remapped.c_iflag &= static_cast<tcflag_t>(~IXON);  // Ctrl+S is no XOFF
  remapped.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
  // NOFLSH: a signal key must not throw the type-ahead away.
  remapped.c_lflag |= ISIG | ICANON | NOFLSH;
  // TCSANOW: a flushing change would discard the type-ahead.
  if (::tcsetattr(fd, TCSANOW, &remapped) != 0) return false;
  gSaved = saved;
  gRemapped = remapped;
  gInForce = remapped;
  gRestoreOwed = 1;
  return true;
}

void giveKeyboardBack() {
  int fd = gTty;
  if (fd < 0) return;
  TtouBlocked blocked;
  // A job stopped and sent to the background has had its settings reset by
  // the shell; setting them from there would spoil the shell's own.
  if (gRestoreOwed && foreground(fd)) ::tcsetattr(fd, TCSANOW, &gSaved);
  gRestoreOwed = 0;
  if (gGroupOwed && foreground(fd)) ::tcsetpgrp(fd, gSavedGroup);
  gGroupOwed = 0;
}

void retakeKeyboard() {
  TtouBlocked blocked;
  if (gRestoreOwed && foreground(gTty)) ::tcsetattr(gTty, TCSANOW, &gInForce);
}

void discardTypeAhead() {
  if (gRestoreOwed && foreground(gTty)) ::tcflush(gTty, TCIFLUSH);
}

void beginPause() {
  gPauseWay = PauseWay::none;
  if (!gRestoreOwed || !foreground(gTty)) return;
  struct termios single = gRemapped;
  single.c_lflag &= static_cast<tcflag_t>(~ICANON);
  single.c_cc[VMIN] = 1;
  single.c_cc[VTIME] = 0;
  if (::tcsetattr(gTty, TCSANOW, &single) != 0) return;
  gInForce = single;
  // Counted only now: in line mode a started line is not counted at all.
  int before = queued(gTty);
  if (before == 0) {
    gPauseWay = PauseWay::consume;
  } else if (canGiveKeysBack()) {
    gHeld.assign(static_cast<std::size_t>(before), '\0');
    ssize_t n = ::read(gTty, gHeld.data(), gHeld.size());
    gHeld.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    gPauseWay = PauseWay::holdAndGiveBack;
  } else {
    gQueuedAtPause = before;
    gPauseWay = PauseWay::growth;
  }
}

namespace {

// Whether `n` bytes read while paused are the Ins key only, once or more
// (ESC [ 2 ~, with a modifier ESC [ 2 ; m ~): a halted run takes Ins and
// asks nothing of it. Caps Lock, Num Lock, Scroll Lock and Alt alone send
// nothing to a terminal at all.
bool onlyInsertKeys(const char* bytes, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    if (n - i < 4 || bytes[i] != '\x1b' || bytes[i + 1] != '[' || bytes[i + 2] != '2') return false;
    i += 3;
    if (bytes[i] == ';') {
      ++i;
      const std::size_t digits = i;
      while (i < n && bytes[i] >= '0' && bytes[i] <= '9') ++i;
      if (i == digits) return false;
    }
    if (i >= n || bytes[i] != '~') return false;
    ++i;
  }
  return n > 0;
}

}  // namespace

int awaitPauseKey() {
  blockRequestSignals();
  int requests = takeKeyRequests();
  while (requests == 0) {
    struct pollfd in {gTty, POLLIN, 0};
    int ready = 0;
    if (gPauseWay == PauseWay::consume || gPauseWay == PauseWay::holdAndGiveBack) {
      ready = ::ppoll(&in, 1, nullptr, requestSignalsUnblocked());
      if (ready > 0) {
        // The bytes of one key (an arrow sends three) arrive together.
        char key[64];
        const ssize_t n = ::read(gTty, key, sizeof key);
        if (n <= 0 || !onlyInsertKeys(key, static_cast<std::size_t>(n))) requests = kAnyKeyRequest;
      }
    } else if (gPauseWay == PauseWay::growth) {
      // The keys typed before the pause cannot be set aside: the pause ends
      // when more arrive, and the resume key stays in the input.
      struct timespec step {0, 20 * 1000 * 1000};
      ready = ::ppoll(nullptr, 0, &step, requestSignalsUnblocked());
      if (ready == 0 && queued(gTty) > gQueuedAtPause) requests = kAnyKeyRequest;
    } else {
      ready = ::ppoll(nullptr, 0, nullptr, requestSignalsUnblocked());
    }
    if (ready < 0 && errno != EINTR) requests = kAnyKeyRequest;
    requests |= takeKeyRequests();
  }
  unblockRequestSignals();
  return requests;
}

void endPause() {
  if (gPauseWay == PauseWay::none) return;
  // Given back while the terminal still reads single keys, so the kept keys
  // go back in as they were typed.
  for (char c : gHeld) ::ioctl(gTty, TIOCSTI, &c);
  gHeld.clear();
  if (foreground(gTty)) ::tcsetattr(gTty, TCSANOW, &gRemapped);
  gInForce = gRemapped;
  gPauseWay = PauseWay::none;
}

void waitForKey() {
  struct termios saved {};
  if (::tcgetattr(0, &saved) != 0) return;
  struct termios single = saved;
  single.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
  single.c_cc[VMIN] = 1;
  single.c_cc[VTIME] = 0;
  ::tcflush(0, TCIFLUSH);
  ::tcsetattr(0, TCSANOW, &single);
  blockRequestSignals();
  // Keys pressed before the prompt never answer it; an end asked for from
  // outside in the meantime spares the wait.
  bool answered = (takeKeyRequests() & kEndRequest) != 0;
  while (!answered) {
    struct pollfd in {0, POLLIN, 0};
    int ready = ::ppoll(&in, 1, nullptr, requestSignalsUnblocked());
    if (ready > 0) {
      char key = 0;
      ::read(0, &key, 1);
      answered = true;  // a key, or the input gone
    } else if (ready < 0 && errno == EINTR) {
      // The break and pause keys do not answer; the printer-echo key does.
      answered = (takeKeyRequests() & (kEchoRequest | kEndRequest)) != 0;
    } else {
      answered = true;
    }
  }
  unblockRequestSignals();
  // A key that sends a sequence (an arrow, a function key) arrives as several
  // bytes; take them all so none of them leaks to the shell afterwards.
  struct pollfd in {0, POLLIN, 0};
  char rest[64];
  while (::poll(&in, 1, 50) > 0 && (in.revents & POLLIN)) {
    if (::read(0, rest, sizeof rest) <= 0) break;
  }
  ::tcflush(0, TCIFLUSH);
  ::tcsetattr(0, TCSANOW, &saved);
}

void restoreTerminalNow() {
  std::sig_atomic_t length = gRestLength;
  gRestLength = 0;
  if (length > 0) writeAll(1, gRest, static_cast<std::size_t>(length));
  int fd = gTty;
  if (fd < 0) return;
  sigset_t block, before;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &block, &before);
  if (gRestoreOwed && foreground(fd)) ::tcsetattr(fd, TCSANOW, &gSaved);
  gRestoreOwed = 0;
  if (gGroupOwed && foreground(fd)) ::tcsetpgrp(fd, gSavedGroup);
  gGroupOwed = 0;
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace platform
