/*
 * Runs the tool in a child process and hands back its standard output and exit status. The child
 * rebuilds its environment, applies the caller's variables, limit and hook, then executes the
 * tool. The parent reads the capture file once the child has ended.
 */
#include "workdir.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support {

void cleanRunEnvironment() {
  // A runner's own settings (wine's prefix and debug channels) go on. They
  // are kept in a static store: putenv keeps the strings it is given.
  static std::vector<std::string> runnerSettings;
  runnerSettings.clear();
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::strncmp(*entry, "WINE", 4) == 0) runnerSettings.emplace_back(*entry);
  ::clearenv();
  for (std::string& setting : runnerSettings) ::putenv(setting.data());
  ::setenv("PATH", "/usr/bin:/bin", 1);
  ::setenv("TZ", "UTC", 1);
  ::setenv("LANG", "C.UTF-8", 1);
}

RunResult Workdir::run(const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment) const {
  // Separate from dir_, so the capture file never shows up among the files the tool leaves.
  faults::TempDir capture;
  std::string outName = capture.file("stdout");
  int out = ::open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  faults::ChildEnd end = faults::runChild(dir_.path(), out, [&]() -> int {
    cleanRunEnvironment();
    // Set after the cleaning, so a caller's TZ replaces the default UTC.
    for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
    // Set in the child, so the test process keeps its own limit; captured output counts against it
    // too.
    if (fileSizeLimit > 0) {
      struct rlimit limit {
        fileSizeLimit, fileSizeLimit
      };
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (beforeExec) beforeExec();
    faults::execVeldrak(arguments);
  });
  ::close(out);
  RunResult result;
  // Signal 9 gives 137, the same as a plain exit with 137.
  result.exitCode = end.exited ? end.exitCode : 128 + end.signal;
  result.out = capture.read("stdout");
  return result;
}

}  // namespace testing_support
