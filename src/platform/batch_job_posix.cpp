#include "platform/batch_job.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>

namespace platform {

namespace {

volatile sig_atomic_t gStopRequested = 0;

extern "C" void latchStop(int) { gStopRequested = 1; }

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
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    for (int fd : {pipeEnds[0], pipeEnds[1], errorEnds[0], errorEnds[1]}) ::close(fd);
    return e;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    // The child starts with the signals as the caller found them.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    int in = ::open("/dev/null", O_RDONLY);
    int failure = 0;
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(pipeEnds[1], 1) < 0 || ::dup2(pipeEnds[1], 2) < 0 ||
        ::chdir(dir.c_str()) != 0)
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

void watchStopEvents() {
  struct sigaction action {};
  action.sa_handler = latchStop;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait for the child's output ends at once.
  action.sa_flags = 0;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

bool stopRequested() { return gStopRequested != 0; }

int makePrivateDirectory(const std::string& parent, std::string_view prefix, std::string& made) {
  std::string name = parent + "/" + std::string(prefix) + "XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) return errno;
  made = name;
  return 0;
}

int removePrivateDirectory(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return errno;
  int result = 0;
  while (struct dirent* entry = ::readdir(d)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir;
    path += '/';
    path += name;
    if (::unlink(path.c_str()) != 0) result = errno;
  }
  ::closedir(d);
  if (::rmdir(dir.c_str()) != 0 && result == 0) result = errno;
  return result;
}

int linkFile(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return 0;
  char whole[PATH_MAX];
  if (::realpath(from.c_str(), whole) == nullptr) return errno;
  if (::symlink(whole, to.c_str()) == 0) return 0;
  return errno;
}

int renameInto(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int removeFile(const std::string& name) { return ::unlink(name.c_str()) == 0 || errno == ENOENT ? 0 : errno; }

std::string temporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

std::string programDirectory() {
  char path[PATH_MAX];
  ssize_t got = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (got <= 0) return {};
  std::string whole(path, static_cast<std::size_t>(got));
  std::size_t slash = whole.rfind('/');
  return slash == std::string::npos ? std::string() : whole.substr(0, slash);
}

std::string toolFileName() { return "veldrak"; }

bool errorIsTerminal() { return ::isatty(2) == 1; }

void binaryStandardStreams() {}

std::vector<std::string> programArguments(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

int toEncoding(std::string_view text, const std::string& encoding, std::string& out) {
  iconv_t cd = ::iconv_open(encoding.c_str(), ::nl_langinfo(CODESET));
  // iconv_open's failure is the handle (iconv_t)-1, with errno set.
  if (cd == reinterpret_cast<iconv_t>(-1)) return errno;  // NOLINT(performance-no-int-to-ptr)
  std::string input(text);
  char* in = input.data();
  std::size_t inLeft = input.size();
  std::string result(input.size() * 4 + 16, '\0');
  char* to = result.data();
  std::size_t toLeft = result.size();
  int error = 0;
  if (::iconv(cd, &in, &inLeft, &to, &toLeft) == static_cast<std::size_t>(-1) ||
      ::iconv(cd, nullptr, nullptr, &to, &toLeft) == static_cast<std::size_t>(-1))
    error = errno;
  ::iconv_close(cd);
  if (error != 0) return error;
  result.resize(result.size() - toLeft);
  out = result;
  return 0;
}

}  // namespace platform
