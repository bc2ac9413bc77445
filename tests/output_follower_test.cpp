// The tool's output followed while it is written, and given the table's
// form on the way; a writer thread stands in for the tool.
#include "run/output_follower.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "faults/fault_support.hpp"

namespace {

using faults::TempDir;

// Writes `bytes` to the file `name` that is there as the tool writes its
// output: opened by name, written in pieces, closed.
void writeAsTheTool(const std::string& name, const std::string& bytes, std::size_t piece) {
  std::ofstream out(name, std::ios::binary | std::ios::in);
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    out << bytes.substr(at, piece);
    out.flush();
  }
}

run::FormMaker dropCr() {
  return []() { return std::make_unique<run::DropCr>(); };
}

TEST(OutputFollowerTest, GivesTheOutputItsFormWhileItIsWritten) {
  // Pieces smaller and larger than a block, and an output of many blocks
  // that does not end on a block's end.
  for (std::size_t piece : {std::size_t{100000}, std::size_t{5} << 20}) {
    SCOPED_TRACE(piece);
    TempDir dir;
    std::string table;
    for (int i = 0; i < 1200000; ++i) table += "\"a\";\"" + std::to_string(i) + "\"\r\n";
    std::string expected;
    for (char c : table)
      if (c != '\r') expected += c;
    dir.write("VELDRAK.OUT", "");
    int error = -1;
    run::OutputFollower follower(dir.file("VELDRAK.OUT"), error);
    ASSERT_EQ(error, 0);
    std::FILE* to = std::fopen(dir.file("output").c_str(), "wb");
    ASSERT_NE(to, nullptr);
    ASSERT_TRUE(follower.start(to, dropCr(), 3));
    std::thread tool([&]() { writeAsTheTool(dir.file("VELDRAK.OUT"), table, piece); });
    tool.join();
    run::StreamResult r = follower.finish();
    ASSERT_EQ(std::fclose(to), 0);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.written, expected.size());
    EXPECT_EQ(follower.taken(), table.size());
    EXPECT_EQ(dir.read("output"), expected);
  }
}

// The room of what was turned goes back while the tool writes on: only
// bytes already read, so the output is whole.
TEST(OutputFollowerTest, GivesBackOnlyTheRoomOfWhatWasTurned) {
  TempDir dir;
  std::string table;
  for (std::size_t i = 0; table.size() < (std::size_t{80} << 20); ++i) {
    table.append("\"").append(std::to_string(i)).append("\";\"");
    table.append(i % 90, 'v').append("\"\r\n");
  }
  std::string expected;
  for (char c : table)
    if (c != '\r') expected += c;
  dir.write("VELDRAK.OUT", "");
  int error = -1;
  run::OutputFollower follower(dir.file("VELDRAK.OUT"), error);
  ASSERT_EQ(error, 0);
  std::FILE* to = std::fopen(dir.file("output").c_str(), "wb");
  ASSERT_NE(to, nullptr);
  ASSERT_TRUE(follower.start(to, dropCr(), 3));
  std::thread tool([&]() { writeAsTheTool(dir.file("VELDRAK.OUT"), table, 2 << 20); });
  tool.join();
  run::StreamResult r = follower.finish();
  ASSERT_EQ(std::fclose(to), 0);
  EXPECT_EQ(r.error, 0);
  EXPECT_TRUE(dir.read("output") == expected);
  // The tool's file keeps its size; where the file system gives room back,
  // at least the first 32 MiB of it are gone from the disk.
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("VELDRAK.OUT").c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::size_t>(st.st_size), table.size());
  if (static_cast<std::uint64_t>(st.st_blocks) * 512 >= table.size())
    std::printf("note: the file system here gives no room back\n");
  else
    EXPECT_LE(static_cast<std::uint64_t>(st.st_blocks) * 512, table.size() - (std::uint64_t{32} << 20));
}

// A tool that fails before it writes leaves the follower nothing to wait for.
TEST(OutputFollowerTest, EndsWhenTheToolWritesNothing) {
  TempDir dir;
  dir.write("VELDRAK.OUT", "");
  int error = -1;
  run::OutputFollower follower(dir.file("VELDRAK.OUT"), error);
  ASSERT_EQ(error, 0);
  std::FILE* to = std::fopen(dir.file("output").c_str(), "wb");
  ASSERT_TRUE(follower.start(to, dropCr(), 2));
  run::StreamResult r = follower.finish();
  std::fclose(to);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.written, 0U);
}

// A file that takes no more (a full disk) is reported, and ends the stream.
TEST(OutputFollowerTest, ReportsAFileThatTakesNoMore) {
  TempDir dir;
  dir.write("output", "");
  dir.write("VELDRAK.OUT", "");
  int error = -1;
  run::OutputFollower follower(dir.file("VELDRAK.OUT"), error);
  ASSERT_EQ(error, 0);
  std::FILE* to = std::fopen(dir.file("output").c_str(), "rb");  // refuses every write
  ASSERT_TRUE(follower.start(to, dropCr(), 3));
  std::thread tool([&]() { writeAsTheTool(dir.file("VELDRAK.OUT"), std::string(20 << 20, 'x'), 1 << 20); });
  tool.join();
  run::StreamResult r = follower.finish();
  std::fclose(to);
  EXPECT_NE(r.error, 0);
  EXPECT_FALSE(r.readFailed);
}

}  // namespace
