// Shared by the POSIX services: writes a whole buffer to a descriptor.
#pragma once

#include <unistd.h>
#include <cerrno>
#include <cstddef>

namespace platform {

/// Writes `size` bytes, retrying interrupted and partial writes, and gives
/// how many were written: fewer when the descriptor refuses the rest, with
/// the system's error number in `error` (0 when it took nothing without
/// one). Safe in a signal handler: it calls write() only.
inline std::size_t writeFully(int fd, const char* data, std::size_t size, int& error) {
  std::size_t done = 0;
  error = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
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
