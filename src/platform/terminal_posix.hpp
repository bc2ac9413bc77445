// Shared by the POSIX screen and keyboard: the controlling terminal, opened
// once, and whether the program is in its foreground.
#pragma once

#include <csignal>

namespace platform {

/// The controlling terminal's descriptor, opened on the first call; -1 when
/// there is none.
int controllingTerminal();
/// The descriptor if an earlier call opened it, else -1; opens nothing, so
/// it is safe in a signal handler.
int openedTerminal();
/// True when `fd` is a terminal whose foreground is the program's group.
bool foreground(int fd);

/// Changing the terminal's settings or foreground from a process that is not
/// (or no longer) in the foreground would stop it; blocked, the call returns.
/// Only async-signal-safe calls.
struct TtouBlocked {
  TtouBlocked();
  ~TtouBlocked();
  TtouBlocked(const TtouBlocked&) = delete;
  TtouBlocked& operator=(const TtouBlocked&) = delete;
  sigset_t before;
};

}  // namespace platform
