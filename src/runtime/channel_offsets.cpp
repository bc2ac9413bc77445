/*
 * Tells where a reading channel stands in its file and moves it forward. Positions come from
 * offsetOfPos, so bytes already in the buffer but not yet taken count as still to come. Each
 * function first refuses a channel that is not open or is writing.
 */
#include "runtime/channel_offsets.hpp"

#include <cstddef>

#include "runtime/channel_table.hpp"
#include "runtime/error_numbers.hpp"
#include "runtime/file_errors.hpp"
#include "runtime/raise.hpp"

namespace runtime {

using namespace channels;
using platform::FileError;

std::uint64_t bytesLeft(int number) {
  TextChannel& ch = channelFor(number, kBadFileNameOrNumber);
  if (!ch.reading) raiseError(kBadFileMode);
  const std::uint64_t size = platform::fileService().sizeOf(ch.handle);
  if (size == platform::kUnknownSize) return size;
  const std::uint64_t at = offsetOfPos(ch);
  // A file cut short since its bytes were read can end before `at`, where the unsigned difference
  // would wrap.
  return size > at ? size - at : 0;
}

std::uint64_t nextOffset(int number) {
  TextChannel& ch = channelFor(number, kBadFileNameOrNumber);
  if (!ch.reading) raiseError(kBadFileMode);
  return offsetOfPos(ch);
}

platform::FileHandle handleForReadsAt(int number) {
  TextChannel& ch = channelFor(number, kBadFileNameOrNumber);
  if (!ch.reading) raiseError(kBadFileMode);
  return platform::fileService().readsAtOffsets(ch.handle) ? ch.handle : platform::kNoFile;
}

void moveTo(int number, std::uint64_t offset) {
  TextChannel& ch = channelFor(number, kBadFileNameOrNumber);
  if (!ch.reading) raiseError(kBadFileMode);
  const std::uint64_t here = offsetOfPos(ch);
  if (!ch.moreData || offset <= here) return;
  if (offset <= ch.taken) {
    // With taken 1000, end 400 and pos 100, `here` is 700, and offset 900 moves pos to 300.
    ch.pos += static_cast<std::size_t>(offset - here);
    return;
  }
  // Past the bytes read: the block read ahead is given up, and reading goes
  // on from `offset` with an empty buffer.
  dropRead(ch);
  const FileError err = platform::fileService().seek(ch.handle, offset);
  if (err != FileError::none) raiseError(errorNumberFor(FileCall::transfer, err));
  ch.buffer = blockOf(ch, ch.current);
  ch.pos = ch.end = 0;
  ch.taken = offset;
  // Clears the bytes from buffer + end on, so both must be set by now.
  zeroPadding(ch);
  startReading(ch);
}

}  // namespace runtime
