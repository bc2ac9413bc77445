#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/inotify.h>
#endif

#include <cerrno>

#include "platform/job_follow.hpp"
#include "platform/read_at_posix.hpp"

namespace platform {

namespace {

int fdOf(std::intptr_t end) { return static_cast<int>(end); }

void closeEnd(std::intptr_t& end) {
  if (end >= 0) ::close(fdOf(end));
  end = -1;
}

int sizeOf(const GrowingFile& file, std::uint64_t& size) {
  struct stat st {};
  if (::fstat(fdOf(file.file), &st) != 0) return errno;
  size = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

}  // namespace

#if defined(__linux__)

int followFile(const std::string& name, GrowingFile& file) {
  // Open to write too, so that the room of the bytes read can be given back.
  int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  file.file = fd;
  struct stat st {};
  int e = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  // The watch is set before any size is read, so that no write falls
  // between a look at the size and the wait.
  int watch = e == 0 ? ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1;
  if (e == 0 && watch < 0) e = errno;
  if (e == 0) {
    file.watch = watch;
    if (::inotify_add_watch(watch, name.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0) e = errno;
  }
  int ends[2] = {-1, -1};
  if (e == 0 && ::pipe2(ends, O_CLOEXEC) != 0) e = errno;
  if (e != 0) {
    closeGrowing(file);
    return e;
  }
  file.endRead = ends[0];
  file.endWrite = ends[1];
  return 0;
}

int waitForGrowth(GrowingFile& file, std::uint64_t known, std::uint64_t& size, bool& ended) {
  for (;;) {
    struct pollfd end = {fdOf(file.endRead), POLLIN, 0};
    // The end is looked at before the size, so that the size given with it
    // is the last.
    ended = ::poll(&end, 1, 0) > 0;
    if (int e = sizeOf(file, size); e != 0) return e;
    if (ended || size > known) return 0;
    struct pollfd waits[2] = {{fdOf(file.watch), POLLIN, 0}, {fdOf(file.endRead), POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0 && errno != EINTR) return errno;
    if ((waits[0].revents & POLLIN) != 0) {
      // The events only wake; the size tells what came.
      alignas(struct inotify_event) char events[4096];
      while (::read(fdOf(file.watch), events, sizeof events) > 0) {}
    }
  }
}

void dropBytes(GrowingFile& file, std::uint64_t from, std::uint64_t upTo) {
  if (upTo <= from) return;
  (void)::fallocate(fdOf(file.file), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                    static_cast<off_t>(upTo - from));
}

#else

int followFile(const std::string& /*name*/, GrowingFile& /*file*/) { return ENOSYS; }

int waitForGrowth(GrowingFile& /*file*/, std::uint64_t /*known*/, std::uint64_t& /*size*/, bool& /*ended*/) {
  return ENOSYS;
}

void dropBytes(GrowingFile& /*file*/, std::uint64_t /*from*/, std::uint64_t /*upTo*/) {}

#endif

long long readGrowing(GrowingFile& file, char* into, std::size_t size, std::uint64_t at, int& error) {
  return readAt(fdOf(file.file), into, size, at, error);
}

void endGrowing(GrowingFile& file) {
  if (file.endWrite < 0) return;
  const char byte = 1;
  while (::write(fdOf(file.endWrite), &byte, 1) < 0 && errno == EINTR) {}
}

void closeGrowing(GrowingFile& file) {
  closeEnd(file.file);
  closeEnd(file.watch);
  closeEnd(file.endRead);
  closeEnd(file.endWrite);
}

}  // namespace platform
