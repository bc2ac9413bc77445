#include "platform/file_seek.hpp"

#include <cerrno>
#include <cstdio>

namespace platform {

int seekFile(std::FILE* file, std::uint64_t offset) {
  errno = 0;
  if (_fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0) return 0;
  return errno != 0 ? errno : EINVAL;
}

}  // namespace platform
