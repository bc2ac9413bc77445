// The tool's output read while the tool writes it: the tool writes its
// output file in its directory as it always does, and the job reads behind
// it, waking as the file grows (never polling in a loop), until it is told
// that the tool has ended. Every call that can fail reports 0 for done,
// else the system's error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

/// A file followed as it grows: open to read, with a watch on it and a
/// wake-up for its end; -1 where none is open.
struct GrowingFile {
  std::intptr_t file = -1;
  std::intptr_t watch = -1;
  std::intptr_t endRead = -1;
  std::intptr_t endWrite = -1;
};

/// Opens the existing regular file `name` to read and watches it for
/// growth. ENOSYS where the system cannot watch a file (Windows).
int followFile(const std::string& name, GrowingFile& file);

/// Waits until the file is larger than `known` or endGrowing was called,
/// and gives its size then and whether the writer has ended. A signal
/// does not break the wait. Only one thread may wait at a time.
int waitForGrowth(GrowingFile& file, std::uint64_t known, std::uint64_t& size, bool& ended);

/// Reads up to `size` bytes at `at`: the count (fewer at the file's end),
/// or -1 with `error` set. Any thread may read at once.
long long readGrowing(GrowingFile& file, char* into, std::size_t size, std::uint64_t at, int& error);

/// Gives back the room of the bytes from `from` up to `upTo`, which nobody
/// reads any more (the file's size and the other bytes stay); where the
/// system cannot, nothing changes.
void dropBytes(GrowingFile& file, std::uint64_t from, std::uint64_t upTo);

/// Tells a wait, now or later, from any thread, that the writer has ended.
void endGrowing(GrowingFile& file);

/// Closes what is open.
void closeGrowing(GrowingFile& file);

}  // namespace platform
