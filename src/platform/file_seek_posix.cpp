/*
 * Moves a C stream with fseeko, but reads at offsets through its descriptor instead.
 */
#include "platform/file_seek.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/read_at_posix.hpp"

namespace platform {

int seekFile(std::FILE* file, std::uint64_t offset) {
  errno = 0;
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0) return 0;
  // EINVAL replaces an errno left at 0, which would read as success.
  return errno != 0 ? errno : EINVAL;
}

long long readFileAt(std::FILE* file, char* into, std::size_t size, std::uint64_t offset, int& error) {
  return readAt(fileno(file), into, size, offset, error);
}

}  // namespace platform
