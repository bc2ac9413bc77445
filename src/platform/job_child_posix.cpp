#include "platform/job_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform {

namespace {

// Makes `to` a copy of `fd` that the tool keeps across its exec: dup2 of a
// descriptor onto itself leaves its close-on-exec flag as it was.
bool moveTo(int fd, int to) {
  if (fd != to) return ::dup2(fd, to) >= 0;
  int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0;
}

}  // namespace

int startChild(const std::string& program, const std::vector<std::string>& arguments, const std::string& dir,
               ChildProcess& child) {
  std::vector<char*> argv;
  std::string name = program;
  argv.push_back(name.data());
  std::vector<std::string> copies = arguments;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return errno;
  // The exec's failure comes back through a second pipe, closed by a
  // successful exec.
  int errorEnds[2];
  if (::pipe2(errorEnds, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    return e;
  }
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    for (int fd : {pipeEnds[0], pipeEnds[1], errorEnds[0], errorEnds[1]}) ::close(fd);
    return e;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
#ifdef __linux__
    // A tool whose job is killed ends with it, not left running alone.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
#else
    (void)parent;
#endif
    // The child starts with the signals as the caller found them.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    int in = ::open("/dev/null", O_RDONLY);
    int failure = 0;
    if (in < 0 || !moveTo(in, 0) || !moveTo(pipeEnds[1], 1) || !moveTo(pipeEnds[1], 2) ||
        (in > 2 && ::close(in) != 0) || ::chdir(dir.c_str()) != 0)
      failure = errno;
    else if (program.find('/') != std::string::npos)
      ::execv(argv[0], argv.data());
    else
      ::execvp(argv[0], argv.data());
    if (failure == 0) failure = errno;
    ssize_t ignored = ::write(errorEnds[1], &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  ::close(errorEnds[1]);
  int failure = 0;
  ssize_t got;
  do got = ::read(errorEnds[0], &failure, sizeof failure);
  while (got < 0 && errno == EINTR);
  ::close(errorEnds[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    ::close(pipeEnds[0]);
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return failure;
  }
  child.process = pid;
  child.output = pipeEnds[0];
  return 0;
}

ReadResult readOutput(ChildProcess& child, std::string& out, int timeoutMs) {
  struct pollfd p {
    static_cast<int>(child.output), POLLIN, 0
  };
  int ready = ::poll(&p, 1, timeoutMs);
  if (ready < 0) return errno == EINTR ? ReadResult::timeout : ReadResult::failed;
  if (ready == 0) return ReadResult::timeout;
  char buffer[4096];
  ssize_t got = ::read(static_cast<int>(child.output), buffer, sizeof buffer);
  if (got < 0) return errno == EINTR ? ReadResult::timeout : ReadResult::failed;
  if (got == 0) return ReadResult::end;
  out.append(buffer, static_cast<std::size_t>(got));
  return ReadResult::data;
}

int waitChild(ChildProcess& child, int& exitCode) {
  if (child.output >= 0) ::close(static_cast<int>(child.output));
  child.output = -1;
  int status = 0;
  while (::waitpid(static_cast<pid_t>(child.process), &status, 0) < 0)
    if (errno != EINTR) return errno;
  child.process = -1;
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return 0;
}

int interruptChild(const ChildProcess& child) {
  return ::kill(-static_cast<pid_t>(child.process), SIGINT) == 0 ? 0 : errno;
}

int endChild(const ChildProcess& child) { return ::kill(-static_cast<pid_t>(child.process), SIGKILL) == 0 ? 0 : errno; }

}  // namespace platform
