// The keyboard on POSIX terminals: the run's keys are watched by remapping
// the special characters of the controlling terminal, so every other key
// stays in its input for the shell.
#include "platform/keyboard.hpp"

#include <termios.h>
#include <unistd.h>
#include <csignal>

#include "platform/keyboard_posix.hpp"
#include "platform/signals.hpp"
#include "platform/signals_posix.hpp"
#include "platform/terminal_posix.hpp"

namespace platform {
namespace {

// The terminal's settings before the run, the run's own, and whether they
// are owed back.
struct termios gSaved;
struct termios gRemapped;
struct termios gInForce;  // the run's settings now: remapped, or the pause's
volatile std::sig_atomic_t gRestoreOwed = 0;
// The process group that had the terminal's foreground, when the run took it.
pid_t gSavedGroup = 0;
volatile std::sig_atomic_t gGroupOwed = 0;

}  // namespace

bool inForeground() { return foreground(controllingTerminal()); }

bool takeKeyboard() {
  if (gRestoreOwed) return true;
  int fd = controllingTerminal();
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
  remapped.c_cc[VINTR] = 0x03;                       // Ctrl+C: break
  remapped.c_cc[VQUIT] = 0x13;                       // Ctrl+S: pause
  remapped.c_cc[VSUSP] = 0x10;                       // Ctrl+P: printer echo
  remapped.c_cc[VLNEXT] = _POSIX_VDISABLE;           // else Ctrl+V would hide the next key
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

void giveKeyboardBack() { giveKeyboardBackNow(); }

void giveKeyboardBackNow() {
  int fd = openedTerminal();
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
  int fd = openedTerminal();
  if (gRestoreOwed && foreground(fd)) ::tcsetattr(fd, TCSANOW, &gInForce);
}

void discardTypeAhead() {
  int fd = openedTerminal();
  if (gRestoreOwed && foreground(fd)) ::tcflush(fd, TCIFLUSH);
}

bool keyboardBorrowed() { return gRestoreOwed != 0; }

const struct termios& remappedSettings() { return gRemapped; }

bool useSettings(const struct termios& settings) {
  if (::tcsetattr(openedTerminal(), TCSANOW, &settings) != 0) return false;
  gInForce = settings;
  return true;
}

void useRemappedSettings() {
  int fd = openedTerminal();
  if (foreground(fd)) ::tcsetattr(fd, TCSANOW, &gRemapped);
  gInForce = gRemapped;
}

}  // namespace platform
