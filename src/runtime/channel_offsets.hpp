// Where a reading channel stands in its file, for the work that reads the
// file apart from the channel (the survey's workers read at offsets, then
// move the channel on past what they counted) and for the work's budget,
// which goes by the bytes left.
#pragma once

#include <cstdint>

#include "platform/files.hpp"

namespace runtime {

/// How many bytes of reading channel `number`'s file lie from its next byte
/// on, where the system can tell the file's size (a regular file's);
/// platform::kUnknownSize otherwise. Raises 52 (not open), 54 (writing).
std::uint64_t bytesLeft(int number);

/// Where in the file reading channel `number`'s next byte lies. Raises only
/// 52 and 54.
std::uint64_t nextOffset(int number);

/// The handle of reading channel `number` for reads at offsets made apart
/// from the channel (the work ahead of the survey, on worker threads), or
/// platform::kNoFile where the file service cannot read it so. Raises only
/// 52 and 54.
platform::FileHandle handleForReadsAt(int number);

/// Moves reading channel `number` on to `offset` in the file (at or past
/// nextOffset), which must be where a line starts, as if the lines before it
/// had been taken (their bytes hold no NUL and no byte 26). Within the
/// buffer it only moves on; past it, the block read ahead is given up and
/// the channel reads on from `offset`. Nothing happens once the data has
/// ended. Raises 52, 54, and the file error of moving the file's position.
void moveTo(int number, std::uint64_t offset);

}  // namespace runtime
