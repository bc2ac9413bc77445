/*
 * Keeps one descriptor of /dev/tty for the whole process, compares process groups to tell the
 * foreground, and holds SIGTTOU off for a scope.
 */
#include "platform/terminal_posix.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace platform {
namespace {

// -2 until the first call opens it.
int gTty = -2;

}  // namespace

int controllingTerminal() {
  // A failed open leaves -1, not -2, so it is not tried again.
  if (gTty == -2) gTty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  return gTty;
}

int openedTerminal() { return gTty >= 0 ? gTty : -1; }

bool foreground(int fd) { return fd >= 0 && ::tcgetpgrp(fd) == ::getpgrp(); }

TtouBlocked::TtouBlocked() {
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &block, &before);
}

TtouBlocked::~TtouBlocked() { ::sigprocmask(SIG_SETMASK, &before, nullptr); }

}  // namespace platform
