// Line batches: the lines lying whole in a reading channel's buffer, counted
// or taken many at a time, each exactly as readLine would deliver it. The
// survey counts the separators of a block of lines at once; the data pass
// takes a batch of lines to walk. Neither reads from the file: a line that
// needs a read, or that readLine must look at byte by byte, is left to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/line_chunks.hpp"

namespace runtime {

/// Takes from reading channel `number` the lines that lie whole in its buffer
/// and end within `limit` bytes of the next byte, exactly as readLine would
/// deliver them one by one, and counts `byte` (neither CR nor LF) in each;
/// the tally's `next` is where in the buffer the next line starts.
/// It stops before a line that needs a read from the file, holds a NUL or a
/// byte 26, or is too long: readLine takes such a line, so lines is 0 when
/// the next one is of that kind. It reads nothing from the file and raises
/// only 52 (not open) and 54 (writing).
LineTally countLines(int number, char byte, std::size_t limit);

/// Takes from reading channel `number` up to `most` lines that lie whole in
/// its buffer and end within `limit` bytes of the next byte, exactly as
/// readLine would deliver them one by one, into `lines`, and says how many.
/// Like countLines it stops before a line that readLine must take, and reads
/// nothing from the file. The views stay valid until the channel's next
/// operation. Raises only 52 (not open) and 54 (writing).
std::size_t takeLines(int number, std::string_view* lines, std::size_t most, std::size_t limit);

/// The bytes that reading channel `number` holds in its buffer from the next
/// byte on, buffer[pos, end), for lines taken apart from the channel (the
/// work ahead of the survey and the data pass); kLineHeadroom bytes before
/// and kLinePadding after may be read. They stay in place, unchanged, until
/// the channel reads the next block or readLine takes a line: atEnd with
/// bytes left, countLines, takeLines and takeBuffered leave them. `block`
/// counts the blocks read so far, so that a buffer filled anew is told
/// apart. pos == end when no byte is left in the buffer or the data has
/// ended. Raises only 52 (not open) and 54 (writing).
struct BufferedBytes {
  const char* buffer = nullptr;
  std::size_t pos = 0;
  std::size_t end = 0;
  std::uint64_t block = 0;
};
BufferedBytes bufferedBytes(int number);

/// Readers on other threads of a reading channel's blocks (the data pass's
/// workers): `done(context, block, wait)` says whether none of them reads
/// the bytes of block `block` (BufferedBytes::block) any more, waiting
/// first until none does where `wait` is set. Called on the program's
/// thread only, and must not raise.
struct BlockReaders {
  void* context = nullptr;
  bool (*done)(void* context, std::uint64_t block, bool wait) = nullptr;
};

/// While `readers` is set on reading channel `number` (nullptr ends it), a
/// block that they may still read is read into no more when the channel
/// goes on to the next one: the block after that is read into a third
/// buffer meanwhile, made at its first need, and where that one is still
/// read too, or there is no room for it, the channel waits for them. So the
/// program's thread can leave a block with a reader still at it. Does
/// nothing where the channel is not open for reading; never raises.
void shareBlocks(int number, const BlockReaders* readers) noexcept;

/// Moves reading channel `number` on to `pos` (pos of bufferedBytes up to
/// end), which must be where a line starts: the lines before it are taken,
/// as countLines or takeLines would take them. Raises only 52 and 54.
void takeBuffered(int number, std::size_t pos);

}  // namespace runtime
