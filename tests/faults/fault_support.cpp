/*
 * Runs a program in a child process over scratch directories and builds the text that its console
 * and files are compared with. For a run of the binary, runChild forks, the child replaces itself
 * in execVeldrak, and the parent polls until it ends and then reads the captured output from a
 * file. The child's process group ties the two sides together: it is what gets killed after a hang
 * and probed for survivors. The text builders keep no state.
 */
#include "fault_support.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace faults {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "veldrak-faults-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the pattern must be a writable string, and it holds the
  // real name only after the call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make every directory inside writable again so the removal cannot fail.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The mode changes before the iterator's increment, which is when it opens the directory to
    // descend. Links are passed over because chmod would follow them out of the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(path_.c_str(), 0700);
  fs::remove_all(path_, ec);
}

std::string TempDir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

void TempDir::write(std::string_view name, std::string_view bytes) const { writeAt(file(name), bytes); }

void TempDir::writeAt(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + name);
}

// A file that cannot be opened reads as an empty string; exists() tells a missing file from an
// empty one.
std::string TempDir::read(std::string_view name) const {
  std::ifstream in(file(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::exists(std::string_view name) const {
  // lstat does not follow links, so a link whose target is gone still counts as existing.
  struct stat st {};
  return ::lstat(file(name).c_str(), &st) == 0;
}

std::vector<std::string> TempDir::names() const {
  std::vector<std::string> all;
  for (const auto& entry : fs::directory_iterator(path_)) all.push_back(entry.path().filename().string());
  std::sort(all.begin(), all.end());
  return all;
}

ChildEnd runChild(const std::string& dir, int stdoutFd, const std::function<int()>& body,
                  const std::function<void(pid_t)>& watch, std::chrono::seconds limit) {
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The child leaves through _exit or an exec, so it neither flushes stdio buffers copied from the
  // parent nor runs the parent's exit handlers. Its setsid makes the group's id equal to its pid,
  // which the kills of -pid below rely on.
  if (pid == 0) {
    ::setsid();
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0) ::dup2(devNull, 0);
    if (stdoutFd >= 0) ::dup2(stdoutFd, 1);
    ::signal(SIGPIPE, SIG_DFL);
    ::_exit(body());
  }
  if (watch) watch(pid);
  ChildEnd end;
  int status = 0;
  // The clock starts after watch returns, so time spent there does not count against the limit.
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      end.hung = true;
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A child killed for hanging normally shows exited false, exitCode -1 and signal SIGKILL. It has
  // been reaped by now, so the group probe below cannot find the child itself.
  end.exited = WIFEXITED(status);
  end.exitCode = end.exited ? WEXITSTATUS(status) : -1;
  end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // The child led its own process group; anything left in it outlived it.
  end.leftBehind = ::kill(-pid, 0) == 0;
  if (end.leftBehind) ::kill(-pid, SIGKILL);
  return end;
}

namespace {
// Taken at the start, before a child clears its environment.
const char* const kTestCpu = std::getenv("VELDRAK_TEST_CPU");
}  // namespace

bool throughRunner() { return VELDRAK_RUNNER[0] != '\0'; }

std::vector<std::string> runnerCommand(bool signalled) {
  if (!throughRunner()) return {};
  if (signalled) return {VELDRAK_RUNNER};
  // The shell takes the script, and the script gets the runner as its first argument; execVeldrak
  // appends the binary and its arguments after it.
  return {"/bin/sh", VELDRAK_ONCE_MORE, VELDRAK_RUNNER};
}

void execVeldrak(const std::vector<std::string>& args) {
  // The runs on one processor: the binary alone is kept to it, so that it
  // starts no worker thread, while the test around it runs as ever.
  if (kTestCpu != nullptr) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<std::size_t>(std::atoi(kTestCpu)), &one);
    // The affinity mask survives execv, so it holds for the program started below.
    if (::sched_setaffinity(0, sizeof one, &one) != 0) ::_exit(127);
  }
  std::vector<std::string> copies = runnerCommand();
  copies.emplace_back(VELDRAK_BINARY);
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of copies, which must not grow or change from here until
  // execv.
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

bool veldrakReachable() { return ::access(VELDRAK_BINARY, X_OK) == 0; }

RunOutcome runVeldrak(const TempDir& dir, const std::vector<std::string>& args,
                      const std::function<void(pid_t, const std::string&)>& watch) {
  // The capture has a directory of its own, so the stdout file never appears among the names in
  // dir.
  TempDir capture;
  std::string outName = capture.file("stdout");
  int fd = ::open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  RunOutcome run;
  // An empty watch must stay empty: wrapped in the lambda it would test as set, and runChild would
  // call it.
  run.end = runChild(
      dir.path(), fd, [&]() -> int { execVeldrak(args); },
      watch ? std::function<void(pid_t)>([&](pid_t pid) { watch(pid, outName); }) : std::function<void(pid_t)>());
  ::close(fd);
  run.out = capture.read("stdout");
  return run;
}

std::string afterAnnouncement(const std::string& out, std::string_view name) {
  std::string mark = "Column: " + std::string(name) + "\r\n";
  std::size_t at = out.find(mark);
  return at == std::string::npos ? out : out.substr(at + mark.size());
}

std::string report(int number, std::uint16_t place) {
  const char* text = "?";
  switch (number) {
    case 5: text = "Unzul\x84ssiger Funktionsaufruf"; break;
    case 53: text = "Datei nicht gefunden"; break;
    case 55:
      // The literal is split because a hex escape takes every hex digit that follows, and the two
      // f's would join \x94.
      text =
          "Datei bereits ge\x94"
          "ffnet";
      break;
    case 57: text = "Ger\x84te-E/A-Fehler"; break;
    case 61: text = "Diskette/Festplatte voll"; break;
    case 62: text = "Eingabe nach Dateiende"; break;
    case 67: text = "Zu viele Dateien"; break;
    case 70: text = "Zugriff nicht gestattet"; break;
    case 75: text = "Pfad-/Datei-Zugriffsfehler"; break;
    case 76: text = "Pfad nicht gefunden"; break;
    default: break;
  }
  return testing_support::maskedReport(text, place);
}

std::string foundReport(long long index, long long dataLines) {
  return "Column identified as column " + std::to_string(index) +
         "  (last found string)\r\n"
         "Read and killed: " +
         std::to_string(dataLines) + " lines.\r\n";
}

std::string crlfLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

bool isWholeLinePrefix(std::string_view text, std::string_view full) {
  if (text.size() > full.size() || full.substr(0, text.size()) != text) return false;
  // Of "a\r\nb\r\n", both "" and "a\r\n" pass, while "a\r" and "a\r\nb" fail for not ending in CR
  // LF.
  return text.empty() || (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n");
}

LargeTable largeTable(long long dataLines) {
  LargeTable t;
  t.input = "Name;Price;Qty\r\n";
  t.output = "\"Name\";\"Qty\"\r\n";
  // With a six-digit number a line takes 30 bytes of input and 23 of output; longer ones only make
  // the strings grow again.
  t.input.reserve(static_cast<std::size_t>(dataLines) * 32);
  t.output.reserve(static_cast<std::size_t>(dataLines) * 24);
  char num[24];
  for (long long i = 0; i < dataLines; ++i) {
    auto r = std::to_chars(num, num + sizeof num, i);
    std::string_view n(num, static_cast<std::size_t>(r.ptr - num));
    // For i = 7 the input line is item7;7.5;"7" and the output line "item7";"7": the price is gone
    // and both remaining fields are quoted.
    t.input.append("item").append(n).append(";").append(n).append(".5;\"").append(n).append("\"\r\n");
    t.output.append("\"item").append(n).append("\";\"").append(n).append("\"\r\n");
  }
  return t;
}

}  // namespace faults
