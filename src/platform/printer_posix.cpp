/*
 * Feeds printed text through a pipe to the standard input of an lp child process, started by the
 * first write. A failed start or write makes the state lost for good, and later writes are dropped
 * without a new attempt. Closing the pipe is what tells the child its input has ended, so the
 * close comes before the wait for its exit.
 */
#include "platform/printer.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include "platform/write_all_posix.hpp"

extern char** environ;

namespace platform {
namespace {

enum class PrinterState { notStarted, open, lost };
PrinterState gState = PrinterState::notStarted;
int gPipe = -1;
pid_t gSpooler = -1;

void startSpooler() {
  // Set before anything can fail, so each early return leaves the printer lost.
  gState = PrinterState::lost;
  int ends[2];
  // Close-on-exec keeps the child from inheriting the write end, which would hold its own input
  // open; the copy made on descriptor 0 survives the exec.
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The run ignores a closed pipe and blocks nothing the spooler needs.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char name[] = "lp";
  char* argv[] = {name, nullptr};
  pid_t child = -1;
  int failed = ::posix_spawnp(&child, name, &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(ends[0]);
  if (failed != 0) {
    ::close(ends[1]);
    return;
  }
  gPipe = ends[1];
  gSpooler = child;
  gState = PrinterState::open;
}

}  // namespace

void printerWrite(std::string_view bytes) {
  if (gState == PrinterState::notStarted) startSpooler();
  if (gState != PrinterState::open) return;
  if (!writeAll(gPipe, bytes.data(), bytes.size()))
    gState = PrinterState::lost;  // the spooler is gone; the echo with it
}

void closePrinter() {
  if (gPipe >= 0) ::close(gPipe);
  gPipe = -1;
  if (gSpooler > 0) {
    // A spooler that does not finish within a few seconds is left to itself.
    for (int i = 0; i < 300; ++i) {
      int status = 0;
      // 300 looks, 10 ms apart, make about 3 seconds; 0 means the child still runs.
      pid_t done = ::waitpid(gSpooler, &status, WNOHANG);
      if (done == gSpooler || (done < 0 && errno != EINTR)) break;
      struct timespec step {
        0, 10L * 1000 * 1000
      };
      ::nanosleep(&step, nullptr);
    }
  }
  gSpooler = -1;
  if (gState == PrinterState::open) gState = PrinterState::lost;
}

}  // namespace platform
