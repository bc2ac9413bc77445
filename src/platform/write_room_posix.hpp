// Shared by the POSIX file service: room set aside ahead of a large file's
// writes, given back at its close.
//
// Writing into blocks the file system has already set aside skips the
// bookkeeping it otherwise does for every new block at every write (on ext4,
// a GiB goes in about two thirds of the time). The room lies past the file's
// end, where no byte of it can be read, and what is left of it is given back
// before the close, so the file ends exactly as it would have without it.
// Only where the system can set room aside without writing it (Linux), and
// only with plenty of free room on the disk: a disk that fills shows exactly
// where it did without it.
#pragma once

#include <cstddef>

namespace platform {

/// Before a write of `size` bytes at the position of regular file `fd`: sets
/// room aside for the writes ahead once the file has grown large, or from
/// its first byte on when a first write as large as a whole transfer starts
/// it. Never fails; room that cannot be had is simply not set aside.
void roomBeforeWrite(int fd, std::size_t size);

/// Before `fd` is closed: gives back the room set aside past the file's
/// end, if any was. Nothing is reported; the file's bytes and size are as
/// they were.
void giveRoomBack(int fd);

}  // namespace platform
