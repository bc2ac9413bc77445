// The key prompt's wait on POSIX terminals: standard input read one key at a
// time, without echo. Only the answering key is taken: what is typed after
// it (a fast typist, a paste) stays in the input for the shell.
#include "platform/key_prompt.hpp"

#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>

#include "platform/key_reader_posix.hpp"
#include "platform/signals.hpp"
#include "platform/signals_posix.hpp"

namespace platform {

void waitForKey() {
  struct termios saved {};
  if (::tcgetattr(0, &saved) != 0) return;
  struct termios single = saved;
  single.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
  single.c_cc[VMIN] = 1;
  single.c_cc[VTIME] = 0;
  // Keys pressed before the prompt never answer it.
  ::tcflush(0, TCIFLUSH);
  ::tcsetattr(0, TCSANOW, &single);
  blockRequestSignals();
  // An end asked for from outside in the meantime spares the wait.
  bool answered = (takeKeyRequests() & kEndRequest) != 0;
  while (!answered) {
    struct pollfd in {
      0, POLLIN, 0
    };
    int ready = ::ppoll(&in, 1, nullptr, requestSignalsUnblocked());
    if (ready > 0) {
      // A key, all of it (an arrow or a function key sends several bytes,
      // none of which may reach the shell), or the input gone.
      readOneKey(0);
      answered = true;
    } else if (ready < 0 && errno == EINTR) {
      // The break and pause keys do not answer; the printer-echo key does.
      answered = (takeKeyRequests() & (kEchoRequest | kEndRequest)) != 0;
    } else {
      answered = true;
    }
  }
  unblockRequestSignals();
  ::tcsetattr(0, TCSANOW, &saved);
}

}  // namespace platform
