// One job of veldrak-run: the table put into a private working directory,
// the tool run once for every column on the last run's output, the result
// checked and moved to OUTPUT, and an exit code that tells how it went.
#pragma once

#include <string>
#include <vector>

#include "run/options.hpp"

namespace run {

/// The exit codes, as --help and the manual page list them.
enum ExitCode : int {
  kSuccess = 0,
  kColumnNotFound = 1,
  kUsageError = 2,
  kShapeFailed = 3,
  kToolError = 4,
  kInterrupted = 130,
};

/// Runs the job for `options`, with `columns` the names as the tool gets
/// them (converted to the table's encoding); messages go to standard error.
int runJob(const Options& options, const std::vector<std::string>& columns);

/// The program: the arguments read, --help and --version answered, the
/// names converted, the job run.
int runMain(int argc, char** argv);

}  // namespace run
