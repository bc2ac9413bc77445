#include "platform/file_seek.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {

int seekFile(std::FILE* file, std::uint64_t offset) {
  errno = 0;
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0) return 0;
  return errno != 0 ? errno : EINVAL;
}

long long readFileAt(std::FILE* file, char* into, std::size_t size, std::uint64_t offset, int& error) {
  const int fd = fileno(file);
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
