// Shared by the POSIX services: writes a whole buffer to a descriptor.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "platform/signals.hpp"

namespace platform {

/// Set once a break, termination or hang-up signal has interrupted a read or
/// write that waited (on a FIFO, a pipe, a terminal): from then on a
/// transfer on a descriptor that cannot move bytes at once does not wait,
/// so that the run reaches the statement check that ends it. Cleared when
/// the run takes its signals.
inline std::atomic<bool> gTransfersStopped{false};

/// Called when a signal cut a transfer short (EINTR, or a write that stopped
/// short): true, and transfers stop waiting, when it was one that ends the
/// run (the others restart the call by themselves).
inline bool stopInterrupted() {
  if ((keyRequests.load() & (kBreakRequest | kEndRequest)) == 0) return false;
  gTransfersStopped.store(true);
  return true;
}

/// True when transfers have stopped waiting and `fd` is not ready for
/// `event` (POLLIN, POLLOUT) now; a regular file always is.
inline bool wouldWaitAfterStop(int fd, short event) {
  if (!gTransfersStopped.load()) return false;
  struct pollfd p {
    fd, event, 0
  };
  return ::poll(&p, 1, 0) == 0;
}

/// Writes `size` bytes, retrying interrupted and partial writes, and gives
/// how many were written: fewer when the descriptor refuses the rest, with
/// the system's error number in `error` (0 when it took nothing without
/// one); all of them once transfers have stopped waiting and the
/// descriptor takes no more. Safe in a signal handler: it calls write() and
/// poll() only.
inline std::size_t writeFully(int fd, const char* data, std::size_t size, int& error) {
  std::size_t done = 0;
  error = 0;
  while (done < size) {
    // A run that is ending does not wait for a reader that reads nothing:
    // the bytes it would not take are dropped, and the break follows at the
    // next statement check.
    if (wouldWaitAfterStop(fd, POLLOUT)) return size;
    ssize_t n = ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      // A blocking write stops short when a signal comes while it waits.
      if (done < size) stopInterrupted();
    } else if (n < 0 && errno == EINTR) {
      stopInterrupted();
      continue;
    } else {
      if (n < 0) error = errno;
      break;
    }
  }
  return done;
}

/// Writes all `size` bytes as writeFully does; false when the descriptor
/// refuses the rest (the bytes written so far stay).
inline bool writeAll(int fd, const char* data, std::size_t size) {
  int error;
  return writeFully(fd, data, size, error) == size;
}

}  // namespace platform
