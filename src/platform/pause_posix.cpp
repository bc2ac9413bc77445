// The pause on POSIX terminals. In single-key mode the keys typed before the
// pause would be read at once as the resume key; one of three ways keeps
// them out of it, decided when the pause begins:
//   consume           nothing was typed ahead: the key read is the resume key;
//   hold and give back  the keys typed ahead are read into a buffer and put
//                     back into the input when the pause ends;
//   growth            where keys cannot be put back, the pause ends when the
//                     input grows, and the resume key stays in it.
#include "platform/pause.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/key_reader_posix.hpp"
#include "platform/keyboard_posix.hpp"
#include "platform/signals.hpp"
#include "platform/signals_posix.hpp"
#include "platform/terminal_posix.hpp"

namespace platform {
namespace {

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

// Whether a key read while paused is Ins (ESC [ 2 ~, with a modifier
// ESC [ 2 ; m ~): a halted run takes Ins and asks nothing of it. Caps Lock,
// Num Lock, Scroll Lock and Alt alone send nothing to a terminal at all.
bool isInsertKey(std::string_view key) {
  if (key.substr(0, 3) != "\x1b[2" || key.back() != '~') return false;
  std::string_view modifier = key.substr(3, key.size() - 4);
  if (modifier.empty()) return true;
  if (modifier.size() < 2 || modifier[0] != ';') return false;
  for (char c : modifier.substr(1))
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

void beginPause() {
  gPauseWay = PauseWay::none;
  const int tty = openedTerminal();
  if (!keyboardBorrowed() || !foreground(tty)) return;
  struct termios single = remappedSettings();
  single.c_lflag &= static_cast<tcflag_t>(~ICANON);
  single.c_cc[VMIN] = 1;
  single.c_cc[VTIME] = 0;
  if (!useSettings(single)) return;
  // Counted only now: in line mode a started line is not counted at all.
  int before = queued(tty);
  if (before == 0) {
    gPauseWay = PauseWay::consume;
  } else if (canGiveKeysBack()) {
    gHeld.assign(static_cast<std::size_t>(before), '\0');
    ssize_t n = ::read(tty, gHeld.data(), gHeld.size());
    gHeld.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    gPauseWay = PauseWay::holdAndGiveBack;
  } else {
    gQueuedAtPause = before;
    gPauseWay = PauseWay::growth;
  }
}

int awaitPauseKey() {
  const int tty = openedTerminal();
  blockRequestSignals();
  int requests = takeKeyRequests();
  while (requests == 0) {
    struct pollfd in {
      tty, POLLIN, 0
    };
    int ready = 0;
    if (gPauseWay == PauseWay::consume || gPauseWay == PauseWay::holdAndGiveBack) {
      ready = ::ppoll(&in, 1, nullptr, requestSignalsUnblocked());
      if (ready > 0) {
        // One key, all of it; the keys typed after it stay in the input.
        const std::string key = readOneKey(tty);
        if (!isInsertKey(key)) requests = kAnyKeyRequest;
      }
    } else if (gPauseWay == PauseWay::growth) {
      // The keys typed before the pause cannot be set aside: the pause ends
      // when more arrive, and the resume key stays in the input.
      struct timespec step {
        0, 20L * 1000 * 1000
      };
      ready = ::ppoll(nullptr, 0, &step, requestSignalsUnblocked());
      if (ready == 0 && queued(tty) > gQueuedAtPause) requests = kAnyKeyRequest;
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
  const int tty = openedTerminal();
  if (!gHeld.empty()) {
    // The keys typed after the resume key follow the kept ones: they are
    // taken out and put back behind them. Given back while the terminal
    // still reads single keys, so all go back in as they were typed.
    if (int after = queued(tty); after > 0) {
      std::string rest(static_cast<std::size_t>(after), '\0');
      ssize_t n = ::read(tty, rest.data(), rest.size());
      if (n > 0) gHeld.append(rest, 0, static_cast<std::size_t>(n));
    }
    for (char c : gHeld) ::ioctl(tty, TIOCSTI, &c);
  }
  gHeld.clear();
  useRemappedSettings();
  gPauseWay = PauseWay::none;
}

}  // namespace platform
