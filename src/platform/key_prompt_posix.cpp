// The key prompt's wait on POSIX terminals: standard input read one key at a
// time, without echo.
#include "platform/key_prompt.hpp"

#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/process.hpp"

namespace platform {

void waitForKey() {
  struct termios saved {};
  if (::tcgetattr(0, &saved) != 0) return;
  struct termios single = saved;
  single.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
  single.c_cc[VMIN] = 1;
  single.c_cc[VTIME] = 0;
  ::tcflush(0, TCIFLUSH);
  ::tcsetattr(0, TCSANOW, &single);
  blockRequestSignals();
  // Keys pressed before the prompt never answer it; an end asked for from
  // outside in the meantime spares the wait.
  bool answered = (takeKeyRequests() & kEndRequest) != 0;
  while (!answered) {
    struct pollfd in {0, POLLIN, 0};
    int ready = ::ppoll(&in, 1, nullptr, requestSignalsUnblocked());
    if (ready > 0) {
      char key = 0;
      ::read(0, &key, 1);
      answered = true;  // a key, or the input gone
    } else if (ready < 0 && errno == EINTR) {
      // The break and pause keys do not answer; the printer-echo key does.
      answered = (takeKeyRequests() & (kEchoRequest | kEndRequest)) != 0;
    } else {
      answered = true;
    }
  }
  unblockRequestSignals();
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
