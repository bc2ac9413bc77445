// The tool started for a batch job on Windows: on a console of its own, and
// asked to break through the event it inherits, as veldrak-run does on
// Ctrl+C.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/job_child.hpp"
#include "platform/job_files.hpp"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  std::string out;
  int exitCode = -1;
};

// Runs the tool built beside this test program on `table` for `column`;
// with `askBreak`, a break is asked for as soon as it is started.
ToolRun runTool(const std::string& table, bool askBreak) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = fs::temp_directory_path() / (std::string("veldrak-job-") + test->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "VELDRAK.EIN", std::ios::binary) << table;
  std::string tool = platform::programDirectory() + "/../" + platform::toolFileName();
  ToolRun run;
  platform::ChildProcess child;
  EXPECT_EQ(platform::startChild(tool, {"Price"}, dir.string(), child), 0) << tool;
  if (child.process == -1) return run;
  if (askBreak) { EXPECT_EQ(platform::interruptChild(child), 0); }
  for (;;) {
    platform::ReadResult r = platform::readOutput(child, run.out, 1000);
    if (r == platform::ReadResult::end || r == platform::ReadResult::failed) break;
  }
  EXPECT_EQ(platform::waitChild(child, run.exitCode), 0);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return run;
}

TEST(JobChildWin32Test, TheToolRunsToItsClosingReport) {
  ToolRun run = runTool("Name;Price\r\nA;1\r\n", false);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("Read and killed: 1 lines.\r\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("*Unterbrochen*"), std::string::npos) << run.out;
}

TEST(JobChildWin32Test, ABreakAskedForReachesTheTool) {
  ToolRun run = runTool("Name;Price\r\nA;1\r\n", true);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("*Unterbrochen*"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Read and killed:"), std::string::npos) << run.out;
}

}  // namespace
