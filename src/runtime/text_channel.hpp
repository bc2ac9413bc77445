// TextChannel: a file open under a channel number (1 to 255), read line by
// line from its start or written line by line from its start.
//
// Reading: a CR ends a line (an LF right after it goes with it) unless the
// byte taken just before it in the same line was an LF; an LF alone never
// ends a line; NUL bytes are dropped; byte 26 ends the data for good; a last
// line without a line end is delivered whole. Writing: each line is its bytes
// and CR LF, nothing else. An existing file opened for writing keeps its old
// bytes until the first transfer to the disk, at the latest until the close,
// and then holds exactly the lines written.
//
// Every failure raises a run-time error number (raiseError) and does not
// return; the numbers of the file service's failures are those of the table
// in runtime/file_errors.hpp. The lines lying whole in a reading channel's
// buffer can also be taken many at a time (runtime/line_batch.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace runtime {

/// The longest line a channel delivers; a longer one raises 5.
constexpr std::size_t kMaxLineLength = 32766;

/// Opens `name` under channel `number`. The mode's first letter, in either
/// case, is "I" (read) or "O" (write). Raises 54 (bad mode), 52 (empty name,
/// number 0 or above 255), 64 (bad name), 55 (channel open, or the file open
/// on another channel for writing), 7 (no room), or the file error's number.
void openChannel(std::string_view mode, int number, std::string_view name);

/// Closes each listed channel that is open (all of them for an empty list):
/// a writing channel's buffer is transferred first. A channel whose close
/// fails is freed before its error is raised. Numbers not open are skipped.
void closeChannels(std::initializer_list<int> numbers);

/// Closes every open channel as closeChannels({}) does, for a statement that
/// is not the one now running (the closing at the end of a run): a failure
/// of the close itself is raised at `place`; one of a write still under way
/// at the statement that handed its bytes over, as always.
void closeChannelsAt(std::uint16_t place);

/// True when no further byte can be delivered on reading channel `number`:
/// at the end of the file or at a byte 26. Raises 52 (not open), 54 (writing).
bool atEnd(int number);

/// The next line of reading channel `number`, without its line end. The view
/// lies in the channel's buffer and stays valid until the channel's next
/// operation. Raises 62 when no byte is left (and on a writing channel),
/// 52 (not open), 5 (a line of 32,767 bytes or more).
std::string_view readLine(int number);

/// How many bytes of reading channel `number`'s file lie from its next byte
/// on, where the system can tell the file's size (a regular file's);
/// platform::kUnknownSize otherwise. Raises 52 (not open), 54 (writing).
std::uint64_t bytesLeft(int number);

/// The most a reading channel asks the file service for at once: the file
/// arrives in blocks of this size, or in smaller pieces when the service
/// gives less, and a line or its CR LF may straddle two of them.
constexpr std::size_t kReadBlock = std::size_t{512} * 1024;

/// Bytes behind every line that readLine delivers that may be read; their
/// values mean nothing.
constexpr std::size_t kLinePadding = 64;

/// Bytes before every line that readLine delivers that may be read; their
/// values mean nothing.
constexpr std::size_t kLineHeadroom = 8;

/// The room that lineRoom gives at least.
constexpr std::size_t kLineRoom = 32 * 1024 + 128;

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
