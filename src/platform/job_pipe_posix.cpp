#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/job_pipe.hpp"

namespace platform {

namespace {

// What the pipe holds at once: the tool writes in large blocks, and a
// larger pipe lets it run ahead of the reader.
constexpr int kPipeRoom = 1 << 20;

int fdOf(std::intptr_t end) { return static_cast<int>(end); }

}  // namespace

int makeOutputPipe(const std::string& name, OutputPipe& pipe) {
  if (::mkfifo(name.c_str(), 0600) != 0) return errno;
  // The reading end first, without waiting for a writer; then the job's own
  // writing end, which finds that reader at once.
  int reading = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (reading < 0) return errno;
  int holding = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (holding < 0) {
    int e = errno;
    ::close(reading);
    return e;
  }
  int flags = ::fcntl(reading, F_GETFL);
  if (flags < 0 || ::fcntl(reading, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    int e = errno;
    ::close(reading);
    ::close(holding);
    return e;
  }
#ifdef F_SETPIPE_SZ
  (void)::fcntl(reading, F_SETPIPE_SZ, kPipeRoom);  // a smaller pipe only reads slower
#endif
  pipe.reading = reading;
  pipe.holding = holding;
  return 0;
}

long long readOutputPipe(OutputPipe& pipe, char* into, std::size_t size, int& error) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fdOf(pipe.reading), into + got, size - got);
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

void releaseOutputPipe(OutputPipe& pipe) {
  if (pipe.holding >= 0) ::close(fdOf(pipe.holding));
  pipe.holding = -1;
}

void closeOutputPipe(OutputPipe& pipe) {
  releaseOutputPipe(pipe);
  if (pipe.reading >= 0) ::close(fdOf(pipe.reading));
  pipe.reading = -1;
}

}  // namespace platform
