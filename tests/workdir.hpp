// A fresh temporary directory in which the real binary runs: files are put
// in, the tool runs with standard output sent to a file, and everything it
// left is read back. Built on the fault tests' runner, so a hung run is
// killed rather than holding the test.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "faults/fault_support.hpp"

namespace testing_support {

struct RunResult {
  std::string out;    ///< every byte written to standard output
  int exitCode = -1;  ///< 128 + the signal when a signal ended it
};

/// In a child about to execute a binary: the environment cleared but for
/// the runner's own settings (wine's prefix and debug channels), then PATH,
/// TZ and LANG as every run of the tests has them.
void cleanRunEnvironment();

class Workdir {
 public:
  const std::string& path() const { return dir_.path(); }
  void write(const std::string& name, const std::string& bytes) const { dir_.write(name, bytes); }
  std::string read(const std::string& name) const { return dir_.read(name); }
  bool exists(const std::string& name) const { return dir_.exists(name); }
  /// Runs the tool with `arguments`, standard input from /dev/null, standard
  /// output to a file, with `environment` added to a clean environment.
  RunResult run(const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment = {}) const;

  /// The largest file the tool may write (the system's file size limit); 0 for none.
  unsigned long fileSizeLimit = 0;
  /// Run in the child right before the tool is executed: a limit or a
  /// setting of the process's own.
  std::function<void()> beforeExec;

 private:
  faults::TempDir dir_;
};

}  // namespace testing_support
