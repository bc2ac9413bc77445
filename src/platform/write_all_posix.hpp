// Shared by the POSIX services: writes a whole buffer to a descriptor.
#pragma once

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace platform {

/// Writes all `size` bytes, retrying interrupted and partial writes; false
/// when the descriptor refuses the rest (the bytes written so far stay).
/// Safe in a signal handler: it calls write() only.
inline bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace platform
