#include "platform/process.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace platform {

volatile std::sig_atomic_t keyRequests = 0;

namespace {

constexpr int kTakenSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gSaved[sizeof kTakenSignals / sizeof kTakenSignals[0]];
struct sigaction gSavedPipe;
bool gTaken = false;

extern "C" void latchBreak(int) { keyRequests = keyRequests | kBreakRequest; }

}  // namespace

std::vector<std::string_view> environmentStrings() {
  std::vector<std::string_view> strings;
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
  t.hundredths = static_cast<int>(now.tv_nsec / 10000000L);
  return t;
}

std::uint16_t codeArea() {
  auto address = reinterpret_cast<std::uintptr_t>(&codeArea);
  return static_cast<std::uint16_t>(address >> 12);
}

void takeSignals() {
  if (gTaken) return;
  struct sigaction action {};
  action.sa_handler = latchBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < sizeof kTakenSignals / sizeof kTakenSignals[0]; ++i)
    ::sigaction(kTakenSignals[i], &action, &gSaved[i]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &gSavedPipe);
  gTaken = true;
}

void giveSignalsBack() {
  if (!gTaken) return;
  for (std::size_t i = 0; i < sizeof kTakenSignals / sizeof kTakenSignals[0]; ++i)
    ::sigaction(kTakenSignals[i], &gSaved[i], nullptr);
  ::sigaction(SIGPIPE, &gSavedPipe, nullptr);
  gTaken = false;
}

void waitForKey() {
  struct termios saved {};
  if (::tcgetattr(0, &saved) != 0) return;
  struct termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcflush(0, TCIFLUSH);
  ::tcsetattr(0, TCSANOW, &raw);
  char key = 0;
  for (;;) {
    ssize_t n = ::read(0, &key, 1);
    if (n == 1 || (n < 0 && errno != EINTR) || n == 0) break;
  }
  // A key that sends a sequence (an arrow, a function key) arrives as several
  // bytes; take them all so none of them leaks to the shell afterwards.
  struct pollfd in {0, POLLIN, 0};
  char rest[64];
  while (::poll(&in, 1, 50) > 0 && (in.revents & POLLIN)) {
    if (::read(0, rest, sizeof rest) <= 0) break;
  }
  ::tcflush(0, TCIFLUSH);
  ::tcsetattr(0, TCSANOW, &saved);
}

}  // namespace platform
