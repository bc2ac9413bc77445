// The system's file service on real files: blocks moved in the background
// for regular files, and nothing taken early from a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "faults/fault_support.hpp"
#include "platform/files.hpp"
#include "runtime/run_end.hpp"
#include "runtime/text_channel.hpp"
#include "support/blocks_in_turn.hpp"

namespace {

using faults::TempDir;
using platform::FileError;
using testing_support::readInTurn;
using testing_support::sampleBytes;

TEST(PosixFiles, BlocksMovedInTheBackgroundArriveWholeAndInOrder) {
  platform::FileService& files = platform::fileService();
  TempDir dir;
  const std::string contents = sampleBytes(3 * 1024 * 1024 + 123);
  dir.write("IN", contents);

  // Read ahead one block at a time into alternating buffers, as a channel
  // does; the blocks are large enough to be read in pieces where the
  // processors allow it.
  platform::OpenResult in = files.openRead(dir.file("IN"));
  ASSERT_EQ(in.error, FileError::none);
  ASSERT_TRUE(in.truncatable);
  EXPECT_EQ(readInTurn(files, in.handle, 300000), contents);
  EXPECT_EQ(files.close(in.handle), FileError::none);

  // Written back the same way, each write handed over before the one before
  // it is finished with.
  ASSERT_EQ(files.create(dir.file("OUT")), FileError::none);
  platform::OpenResult out = files.openWrite(dir.file("OUT"));
  ASSERT_EQ(out.error, FileError::none);
  bool pending = false;
  for (std::size_t at = 0; at < contents.size(); at += 70000) {
    const std::size_t n = std::min<std::size_t>(70000, contents.size() - at);
    if (pending) {
      platform::TransferResult r = files.finishWrite(out.handle);
      EXPECT_EQ(r.error, FileError::none);
      EXPECT_EQ(r.count, 70000u);
    }
    files.startWrite(out.handle, contents.data() + at, n);
    pending = true;
  }
  platform::TransferResult last = files.finishWrite(out.handle);
  EXPECT_EQ(last.error, FileError::none);
  EXPECT_EQ(last.count, contents.size() % 70000);
  EXPECT_EQ(files.close(out.handle), FileError::none);
  EXPECT_EQ(dir.read("OUT"), contents);
}

TEST(PosixFiles, AReadLeftUnfinishedIsGivenUpAtTheClose) {
  platform::FileService& files = platform::fileService();
  TempDir dir;
  dir.write("IN", sampleBytes(1 << 20));
  for (int round = 0; round < 50; ++round) {
    platform::OpenResult in = files.openRead(dir.file("IN"));
    ASSERT_EQ(in.error, FileError::none);
    std::string buffer(1 << 19, '\0');
    files.startRead(in.handle, buffer.data(), buffer.size());
    if (round % 2 == 1) files.abandonRead(in.handle);
    EXPECT_EQ(files.close(in.handle), FileError::none);
  }
}

TEST(PosixFiles, NothingIsTakenEarlyFromAPipe) {
  platform::FileService& files = platform::fileService();
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("FIFO").c_str(), 0600), 0);
  platform::OpenResult in = files.openRead(dir.file("FIFO"));
  ASSERT_EQ(in.error, FileError::none);
  EXPECT_FALSE(in.truncatable);
  int writer = ::open(dir.file("FIFO").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);

  // A read started on a pipe waits for its finish: the bytes written now are
  // still there for someone else to take.
  char buffer[16] = {};
  files.startRead(in.handle, buffer, sizeof buffer);
  ASSERT_EQ(::write(writer, "first", 5), 5);
  int other = ::open(dir.file("FIFO").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(other, 0);
  char taken[16] = {};
  EXPECT_EQ(::read(other, taken, sizeof taken), 5);
  EXPECT_EQ(std::string(taken, 5), "first");

  ASSERT_EQ(::write(writer, "second", 6), 6);
  platform::TransferResult r = files.finishRead(in.handle);
  EXPECT_EQ(r.error, FileError::none);
  EXPECT_EQ(std::string(buffer, r.count), "second");
  ::close(other);
  ::close(writer);
  EXPECT_EQ(files.close(in.handle), FileError::none);
}

// Reads at offsets leave the position to the file's own reads, which go on
// from where a seek puts them; a pipe is never read so.
TEST(PosixFiles, ReadsAtOffsetsLeaveThePositionAndASeekMovesIt) {
  platform::FileService& files = platform::fileService();
  TempDir dir;
  const std::string contents = sampleBytes(300000);
  dir.write("IN", contents);
  platform::OpenResult in = files.openRead(dir.file("IN"));
  ASSERT_EQ(in.error, FileError::none);
  ASSERT_TRUE(files.readsAtOffsets(in.handle));
  std::string buffer(200000, '\0');
  platform::TransferResult r = files.readAt(in.handle, buffer.data(), 200000, 250000);
  EXPECT_EQ(r.error, FileError::none);
  EXPECT_EQ(buffer.substr(0, r.count), contents.substr(250000));
  r = files.read(in.handle, buffer.data(), 10);
  EXPECT_EQ(buffer.substr(0, r.count), contents.substr(0, 10));
  EXPECT_EQ(files.readAt(in.handle, buffer.data(), 10, 400000).count, 0u);
  ASSERT_EQ(files.seek(in.handle, 123456), FileError::none);
  r = files.read(in.handle, buffer.data(), 10);
  EXPECT_EQ(buffer.substr(0, r.count), contents.substr(123456, 10));
  EXPECT_EQ(files.close(in.handle), FileError::none);

  ASSERT_EQ(::mkfifo(dir.file("FIFO").c_str(), 0600), 0);
  platform::OpenResult pipe = files.openRead(dir.file("FIFO"));
  ASSERT_EQ(pipe.error, FileError::none);
  EXPECT_FALSE(files.readsAtOffsets(pipe.handle));
  EXPECT_EQ(files.close(pipe.handle), FileError::none);
}

// The bytes a file holds on the disk, with what was set aside past its end.
long long bytesOnDisk(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_blocks) * 512 : -1;
}

// Whether the file system of `dir` sets room aside past a file's end at all.
bool setsRoomAside(const TempDir& dir) {
  const int fd = ::open(dir.file("PROBE").c_str(), O_WRONLY | O_CREAT, 0600);
  const bool sets = fd >= 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 1 << 20) == 0 && bytesOnDisk(fd) >= (1 << 20);
  if (fd >= 0) ::close(fd);
  ::unlink(dir.file("PROBE").c_str());
  return sets;
}

TEST(PosixFiles, RoomSetAsideForALargeFileIsGivenBackAndNoByteChanges) {
  platform::FileService& files = platform::fileService();
  TempDir dir;
  const std::string contents = sampleBytes(20 * 1024 * 1024 + 321);
  ASSERT_EQ(files.create(dir.file("OUT")), FileError::none);
  platform::OpenResult out = files.openWrite(dir.file("OUT"));
  ASSERT_EQ(out.error, FileError::none);
  const bool sets = setsRoomAside(dir);
  for (std::size_t at = 0; at < contents.size(); at += 512 * 1024) {
    const std::size_t n = std::min<std::size_t>(512 * 1024, contents.size() - at);
    files.startWrite(out.handle, contents.data() + at, n);
    ASSERT_EQ(files.finishWrite(out.handle).count, n);
    // From the first byte on: a block written before room was set aside
    // would be placed only at the close, which then waits for it to be written.
    if (sets && at == 0) {
      EXPECT_GE(bytesOnDisk(static_cast<int>(out.handle)), 4 << 20) << "no room at the first write";
    }
  }
  const auto size = static_cast<long long>(contents.size());
  if (sets) { EXPECT_GT(bytesOnDisk(static_cast<int>(out.handle)), size + (1 << 20)); }
  // Given back before the close: nothing is left past the end but the file
  // system's own few blocks.
  const int check = ::open(dir.file("OUT").c_str(), O_RDONLY);
  ASSERT_GE(check, 0);
  EXPECT_EQ(files.close(out.handle), FileError::none);
  EXPECT_LE(bytesOnDisk(check), size + 64 * 1024);
  ::close(check);
  EXPECT_TRUE(dir.read("OUT") == contents);
}

TEST(PosixFiles, ACreateInARemovedWorkingDirectoryIsAPathNotFound) {
  // A plain name in a working directory that is gone: the open finds no
  // file, the create no place for one. The channel raises 76, not 75.
  TempDir dir;
  const std::string gone = dir.file("gone");
  ASSERT_EQ(::mkdir(gone.c_str(), 0755), 0);
  const int back = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(back, 0);
  ASSERT_EQ(::chdir(gone.c_str()), 0);
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  platform::FileService& files = platform::fileService();
  const FileError created = files.create("VELDRAK.LOG");
  int number = 0;
  try {
    runtime::openChannel("O", 2, "VELDRAK.LOG");
  } catch (const runtime::RunEnded& end) { number = end.number; }
  runtime::closeChannels({});
  ASSERT_EQ(::fchdir(back), 0);
  ::close(back);
  EXPECT_EQ(created, FileError::notFound);
  EXPECT_EQ(number, 76);
}

}  // namespace
