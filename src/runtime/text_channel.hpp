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
// in runtime/file_errors.hpp. The writes are runtime/channel_writes.hpp's;
// the lines lying whole in a reading channel's buffer can also be taken many
// at a time (runtime/line_batch.hpp); where a reading channel stands in its
// file, runtime/channel_offsets.hpp tells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "runtime/channel_sizes.hpp"

namespace runtime {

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

}  // namespace runtime
