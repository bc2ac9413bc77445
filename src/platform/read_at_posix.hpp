// Shared by the POSIX services: reads a stretch of a file at an offset.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace platform {

/// Reads up to `size` bytes at `offset` without moving the descriptor's
/// place, retrying interrupted and short reads, and gives how many were
/// read: fewer only at the end of the file. -1 on a failed read, with the
/// system's error number in `error`.
inline long long readAt(int fd, char* into, std::size_t size, std::uint64_t offset, int& error) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, into + got, size - got, static_cast<off_t>(offset + got));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return -1;
    }
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(got);
}

}  // namespace platform
