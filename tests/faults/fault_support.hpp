// Support for the fault and bad-input tests: fresh working directories, a
// child process run with a hang limit and a check that it left nothing
// behind, and the expected console pieces.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/reports.hpp"

namespace faults {

// What a run shows and records, as the end-to-end tests compare it too.
using testing_support::fullLog;
using testing_support::maskAddress;
using testing_support::maskLogStamp;
using testing_support::surveyLines;

/// A fresh directory under the system's temporary directory, made at run
/// time; removed with everything in it at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const;
  void write(std::string_view name, std::string_view bytes) const;
  /// Writes a file by a name relative to the current directory.
  static void writeAt(const std::string& name, std::string_view bytes);
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;
  /// The names in the directory, sorted, without "." and "..".
  std::vector<std::string> names() const;

 private:
  std::string path_;
};

/// What a child process left: how it ended and whether anything of its
/// process group was still alive after it.
struct ChildEnd {
  bool exited = false;  ///< ended through exit, not a signal
  int exitCode = -1;
  int signal = 0;           ///< the signal that ended it, if any
  bool hung = false;        ///< killed after the hang limit
  bool leftBehind = false;  ///< a process of its group outlived it
};

/// Runs `body` in a child that leads a new session (so no terminal is its own)
/// with its working directory `dir` and standard output `stdoutFd` (kept when
/// -1). `watch`, when given, runs in the parent while the child runs, with its
/// pid. The child is killed after `limit`, which only detects a hang.
ChildEnd runChild(const std::string& dir, int stdoutFd, const std::function<int()>& body,
                  const std::function<void(pid_t)>& watch = {}, std::chrono::seconds limit = std::chrono::seconds(120));

/// Executes the veldrak binary with `args` (the program name is added),
/// through the runner when the tests have one; on the one processor that
/// VELDRAK_TEST_CPU names, when it is set.
[[noreturn]] void execVeldrak(const std::vector<std::string>& args);

/// What a program of the tests is started through when there is a runner:
/// tests/support/once_more.sh with the runner, which starts it once more
/// where the runner failed to start it; the runner alone for a run that the
/// test signals (the signal must reach the runner's process); empty without
/// a runner.
std::vector<std::string> runnerCommand(bool signalled = false);

/// True when this process may execute the veldrak binary: an ordinary user
/// may not where the build lies under a directory closed to others.
bool veldrakReachable();

/// True when the tool is started through a runner (wine for veldrak.exe):
/// what only POSIX gives a program (FIFOs, mounts, file size limits, signals
/// sent to it) cannot reach the tool then, and those tests skip.
bool throughRunner();

/// A run of the binary: its console output and how it ended.
struct RunOutcome {
  std::string out;
  ChildEnd end;
};

/// Runs the binary in `dir` with standard output captured in a file; `watch`
/// gets the pid and the capture file's name while it runs.
RunOutcome runVeldrak(const TempDir& dir, const std::vector<std::string>& args,
                      const std::function<void(pid_t, const std::string&)>& watch = {});

/// The output after the announcement "Column: <name>" CR LF, or the whole
/// output when it is missing.
std::string afterAnnouncement(const std::string& out, std::string_view name);

/// The report line of error `number` (the texts of the errors the tests
/// meet) at statement `place`, as maskAddress leaves it, with its leading
/// and trailing CR LF.
std::string report(int number, std::uint16_t place);

/// What the program prints from the survey to the end for a run that drops
/// column `index` of `lines` lines (the header included).
std::string foundReport(long long index, long long dataLines);

/// Lines joined with CR LF after each.
std::string crlfLines(const std::vector<std::string>& lines);

/// True when `text` is a sequence of whole CR LF lines that begins `full`.
bool isWholeLinePrefix(std::string_view text, std::string_view full);

/// A table of `dataLines` lines after the header Name;Price;Qty, and what the
/// output file holds after dropping Price from it.
struct LargeTable {
  std::string input;
  std::string output;
};
LargeTable largeTable(long long dataLines);

}  // namespace faults
