// The whole run in the test's own process, over whatever file service is in
// place (a FaultFiles, as a rule): start-up, the three passes and the end,
// with standard output captured.
#pragma once

#include <string>

#include "capture_stdout.hpp"
#include "driver/run_state.hpp"
#include "runtime/run_end.hpp"

namespace testing_support {

/// Runs the program from a fresh run state as if started with `commandLine`
/// after its name; returns every byte it wrote to standard output.
inline std::string runWhole(const std::string& commandLine) {
  driver::gRun = {};
  driver::gCommandLine = commandLine;
  return captureStdout([] {
    runtime::runProgram([] {
      driver::startUp();
      driver::surveyPass();
      driver::headerPass();
      driver::dataPass();
    });
  });
}

}  // namespace testing_support
