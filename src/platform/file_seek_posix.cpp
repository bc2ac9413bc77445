#include "platform/file_seek.hpp"

#include <sys/types.h>

#include <cerrno>
#include <cstdio>

namespace platform {

int seekFile(std::FILE* file, std::uint64_t offset) {
  errno = 0;
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0) return 0;
  return errno != 0 ? errno : EINVAL;
}

}  // namespace platform
