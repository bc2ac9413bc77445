/*
 * Moves a C stream to 64-bit offsets and reads there through the stream itself, under one lock.
 */
#include "platform/file_seek.hpp"

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace platform {

int seekFile(std::FILE* file, std::uint64_t offset) {
  errno = 0;
  if (_fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0) return 0;
  return errno != 0 ? errno : EINVAL;
}

long long readFileAt(std::FILE* file, char* into, std::size_t size, std::uint64_t offset, int& error) {
  // One read at a time, by the stream itself.
  static std::mutex reading;
  // Covers seek and fread together; another thread's seek between them would shift the read.
  std::lock_guard<std::mutex> lock(reading);
  if (int e = seekFile(file, offset); e != 0) {
    error = e;
    return -1;
  }
  errno = 0;
  std::size_t got = std::fread(into, 1, size, file);
  // A short count without ferror means the file's end.
  if (got < size && std::ferror(file)) {
    error = errno != 0 ? errno : EIO;
    return -1;
  }
  return static_cast<long long>(got);
}

}  // namespace platform
