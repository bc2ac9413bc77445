#include "platform/process.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <ctime>

extern char** environ;

namespace platform {

void nullMissingStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, unless a lower one is closed too,
    // which the loop has already filled.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

std::string commandLineTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

std::vector<std::string_view> environmentStrings() {
  std::vector<std::string_view> strings;
  // The views point into the environment's own strings and hold only while those stay unchanged.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) strings.emplace_back(*entry);
  return strings;
}

LocalTime localTime() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm parts {};
  ::localtime_r(&now.tv_sec, &parts);
  LocalTime t;
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  t.second = parts.tm_sec;
  // Truncated, not rounded: 987654321 ns gives 98, so 99 is the highest value.
  t.hundredths = static_cast<int>(now.tv_nsec / 10000000L);
  return t;
}

std::uint16_t codeArea() {
  auto address = reinterpret_cast<std::uintptr_t>(&codeArea);
  // Drops the low 12 bits and keeps the next 16: 0x555512345678 gives 0x2345.
  return static_cast<std::uint16_t>(address >> 12);
}

}  // namespace platform
