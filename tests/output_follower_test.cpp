// The tool's output read through a named pipe while it is written, and
// given the table's form on the way; a writer thread stands in for the tool.
#include "run/output_follower.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "faults/fault_support.hpp"

namespace {

using faults::TempDir;

// Writes `bytes` to the pipe `name` as the tool writes its output: opened by
// name, written in pieces, closed.
void writeAsTheTool(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary);
  for (std::size_t at = 0; at < bytes.size(); at += 100000) out << bytes.substr(at, 100000);
}

TEST(OutputFollowerTest, GivesTheOutputItsFormWhileItIsWritten) {
  TempDir dir;
  std::string table;
  for (int i = 0; i < 200000; ++i) table += "\"a\";\"" + std::to_string(i) + "\"\r\n";
  std::string expected;
  for (char c : table)
    if (c != '\r') expected += c;
  platform::OutputPipe pipe;
  ASSERT_EQ(platform::makeOutputPipe(dir.file("VELDRAK.OUT"), pipe), 0);
  std::FILE* to = std::fopen(dir.file("output").c_str(), "wb");
  ASSERT_NE(to, nullptr);
  run::DropCr form;
  run::OutputFollower follower(pipe, to, form);
  std::thread tool([&]() { writeAsTheTool(dir.file("VELDRAK.OUT"), table); });
  tool.join();
  run::StreamResult r = follower.finish();
  ASSERT_EQ(std::fclose(to), 0);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.written, expected.size());
  EXPECT_EQ(follower.taken(), table.size());
  EXPECT_EQ(dir.read("output"), expected);
}

// A tool that fails before it opens its output leaves the follower nothing
// to wait for.
TEST(OutputFollowerTest, EndsWhenTheToolNeverOpensItsOutput) {
  TempDir dir;
  platform::OutputPipe pipe;
  ASSERT_EQ(platform::makeOutputPipe(dir.file("VELDRAK.OUT"), pipe), 0);
  std::FILE* to = std::fopen(dir.file("output").c_str(), "wb");
  run::SameBytes form;
  run::OutputFollower follower(pipe, to, form);
  run::StreamResult r = follower.finish();
  std::fclose(to);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.written, 0U);
}

// A file that takes no more (a full disk) is reported, and the tool can
// still write all it has.
TEST(OutputFollowerTest, ReadsToTheEndWhenTheFileTakesNoMore) {
  TempDir dir;
  dir.write("output", "");
  platform::OutputPipe pipe;
  ASSERT_EQ(platform::makeOutputPipe(dir.file("VELDRAK.OUT"), pipe), 0);
  std::FILE* to = std::fopen(dir.file("output").c_str(), "rb");  // refuses every write
  run::SameBytes form;
  run::OutputFollower follower(pipe, to, form);
  std::thread tool([&]() { writeAsTheTool(dir.file("VELDRAK.OUT"), std::string(20 << 20, 'x')); });
  tool.join();
  run::StreamResult r = follower.finish();
  std::fclose(to);
  EXPECT_NE(r.error, 0);
  EXPECT_FALSE(r.readFailed);
  EXPECT_EQ(follower.taken(), std::uint64_t{20} << 20);
}

}  // namespace
