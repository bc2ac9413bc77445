// The writes of a writing channel (opened with openChannel, text_channel.hpp):
// lines stored in its buffer, whole or built in place, and the transfers to
// the disk settled before anything the user sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/channel_sizes.hpp"

namespace runtime {

/// Stores `text` and CR LF in writing channel `number`. Raises 52 (not open),
/// 54 (reading), and on a transfer 61 (disk full) or the file error's number.
void writeLine(int number, std::string_view text);

/// Where the next line of writing channel `number` may be built in place:
/// kLineRoom bytes in the channel's buffer, which commitLine then stores.
/// Transfers nothing. The room and what is built there stay as they are
/// until the channel's next store or close: a settle, a request taken or
/// console output in between moves nothing. Raises 52 (not open), 54
/// (reading).
char* lineRoom(int number);

/// Stores the first `size` bytes built at lineRoom and CR LF, as writeLine of
/// those bytes would. Raises as writeLine.
void commitLine(int number, std::size_t size);

/// How many bytes may be stored in writing channel `number` before a
/// transfer is due (at least 1): lines built at lineRoom one after the
/// other, each started within this many bytes of it, may be stored at once
/// with commitLines. Raises 52 (not open), 54 (reading).
std::size_t lineBudget(int number);

/// Stores the `size` bytes built at lineRoom: whole lines, each with its
/// CR LF, of which only the last may end at or past lineBudget's mark, as
/// writeLine of each line would. Raises as writeLine.
void commitLines(int number, std::size_t size);

/// commitLines for the statement at `place` rather than the one now running:
/// a failure is raised at `place`, and a block the store makes due, or a
/// transfer it hands over, fails there later too. For lines that are stored
/// where no statement check may be made (a request would be taken there).
void commitLinesAt(int number, std::size_t size, std::uint16_t place);

/// Waits for the writes still under way and raises the error of one that
/// failed (as if raised where its bytes were handed over), then writes the
/// whole 512-byte blocks gathered that a transfer at every filled block
/// would have written by now. Taken before anything the user sees — console
/// output, a request taken, the report at the end — so that a failed write
/// shows exactly as if each block had been written when it filled. Raises
/// as writeLine.
void settleTransfers();

}  // namespace runtime
