// A block read in pieces at once, held against the same file read one block
// at a time: the same bytes, the same results in the same order (a short
// read where the file ends or a piece fails, then the end or the failure),
// and the position where one read of them would leave it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/block_mover.hpp"
#include "platform/processors.hpp"
#include "runtime/channel_sizes.hpp"

namespace {

using platform::FileError;
using platform::FileHandle;
using platform::TransferResult;

// One file in memory whose bytes from failAt on cannot be read, and where a
// read that would run across shortAt stops there, as one cut short by a
// signal does.
struct MemoryFile {
  std::string bytes;
  std::uint64_t failAt = UINT64_MAX;
  std::uint64_t shortAt = UINT64_MAX;
  std::uint64_t position = 0;
};
MemoryFile file;

TransferResult readFrom(char* into, std::size_t size, std::uint64_t offset) {
  if (offset >= file.failAt) return {0, FileError::io};
  std::uint64_t end = std::min<std::uint64_t>({offset + size, file.failAt, file.bytes.size()});
  if (offset < file.shortAt && end > file.shortAt) end = file.shortAt;
  if (offset >= end) return {0, FileError::none};
  std::copy(file.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
            file.bytes.begin() + static_cast<std::ptrdiff_t>(end), into);
  return {static_cast<std::size_t>(end - offset), FileError::none};
}

TransferResult transfer(FileHandle, char* readInto, const char*, std::size_t size) {
  TransferResult r = readFrom(readInto, size, file.position);
  file.position += r.count;
  return r;
}
TransferResult readAt(FileHandle, char* into, std::size_t size, std::uint64_t offset) {
  return readFrom(into, size, offset);
}
bool position(FileHandle, std::uint64_t& offset) {
  offset = file.position;
  return true;
}
bool setPosition(FileHandle, std::uint64_t offset) {
  file.position = offset;
  return true;
}
constexpr platform::MoverSystem kSystem{transfer, readAt, position, setPosition};

struct Reading {
  std::string bytes;
  std::vector<TransferResult> results;
  std::uint64_t position = 0;
};

// Reads the file block by block through a mover, as a channel reads ahead,
// until the end or a failure.
Reading readThrough(int pieces, std::size_t block) {
  file.position = 0;
  platform::BlockMover mover(0, kSystem, pieces);
  std::vector<char> buffer(block);
  Reading got;
  for (;;) {
    if (!mover.start(buffer.data(), nullptr, block)) ADD_FAILURE() << "no thread for the mover";
    const TransferResult r = mover.finish();
    got.results.push_back(r);
    got.bytes.append(buffer.data(), r.count);
    if (r.count == 0) break;
  }
  got.position = file.position;
  return got;
}

TEST(BlockMover, ABlockReadInPiecesIsTheBlockReadWhole) {
  constexpr std::size_t kBlock = std::size_t{512} * 1024;
  struct Case {
    const char* name;
    std::size_t size;
    std::uint64_t failAt;
    std::uint64_t shortAt = UINT64_MAX;
  };
  const Case cases[] = {
      {"blocks and a short one", 3 * kBlock + 1000, UINT64_MAX},
      {"whole blocks", 2 * kBlock, UINT64_MAX},
      {"ends on the second piece's first byte", kBlock + kBlock / 2 + 1, UINT64_MAX},
      {"ends before the second piece", kBlock / 2 - 1, UINT64_MAX},
      {"empty", 0, UINT64_MAX},
      {"fails in a block's first piece", 2 * kBlock, kBlock + 100},
      {"fails at a piece's first byte", 2 * kBlock, kBlock / 2},
      {"fails in a block's last piece", 2 * kBlock, kBlock - 1},
      {"fails at a block's first byte", 2 * kBlock, kBlock},
      {"a piece comes short inside the file", 2 * kBlock, UINT64_MAX, kBlock / 4 + 1000},
  };
  for (const Case& c : cases) {
    file.bytes.assign(c.size, '\0');
    for (std::size_t i = 0; i < c.size; ++i) file.bytes[i] = static_cast<char>(i * 131 + i / 4093);
    file.failAt = c.failAt;
    file.shortAt = c.shortAt;
    const Reading whole = readThrough(1, kBlock);
    for (int pieces : {2, 3, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces " + std::to_string(pieces));
      const Reading got = readThrough(pieces, kBlock);
      EXPECT_EQ(got.bytes, whole.bytes);
      ASSERT_EQ(got.results.size(), whole.results.size());
      for (std::size_t i = 0; i < whole.results.size(); ++i) {
        EXPECT_EQ(got.results[i].count, whole.results[i].count) << "read " << i;
        EXPECT_EQ(got.results[i].error, whole.results[i].error) << "read " << i;
      }
      EXPECT_EQ(got.position, whole.position);
    }
  }
}

TEST(BlockMovers, OnlyAHandleThatMovedAWholeBlockGetsAThread) {
  // A table read whole in its first block, or an output written whole at
  // its close, would start a thread for nothing but its end.
  platform::BlockMovers movers(kSystem);
  movers.allow(7);
  movers.noteMoved(7, runtime::kReadBlock / 2);
  EXPECT_EQ(movers.moverFor(7), nullptr) << "a short block";
  movers.noteMoved(7, runtime::kReadBlock);
  if (platform::freeProcessors() > 1) { EXPECT_NE(movers.moverFor(7), nullptr) << "a whole block"; }
  movers.drop(7);
  EXPECT_EQ(movers.moverFor(8), nullptr) << "a handle not allowed";
}

}  // namespace
