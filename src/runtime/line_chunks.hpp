// Lines of a read buffer taken a chunk at a time: a chunk is a stretch of the
// buffer and owns the lines that start in it. Each chunk can be worked on
// apart from the others (on a worker thread) and the results put together in
// file order: a chunk's result says where its first line starts and where the
// line after its last one starts, and it continues the chunk before it
// exactly when the first is the other's second.
//
// Nothing here touches a channel, raises an error or makes a statement check:
// these are plain functions over bytes, safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace runtime {

/// What chunkLineStart gives when it cannot tell where a line starts: a NUL
/// or a byte 26 stands in the way, or the answer lies past `limit`.
constexpr std::size_t kStartUnknown = ~std::size_t{0};

/// Where the first line that starts at or after `at` starts, in bytes `buf`
/// where a line starts at `from` (from <= at) and bytes up to `limit` may be
/// read. It goes back from `at` to the last byte that is neither CR nor LF
/// (or to `from`), where the line ending rules are in a known state, and
/// walks them forward: a CR ends a line unless an LF went into the line just
/// before it, and takes an LF right after it with it.
std::size_t chunkLineStart(const char* buf, std::size_t from, std::size_t at, std::size_t limit);

/// The lines counted at once (of a chunk, or of a channel's buffer): how
/// many, the fewest and most times the counted byte stood in one of them (0
/// and 0 for no line), and where the line after the last one counted
/// starts. `leftOver` is set when that line starts before the chunk's end
/// but the fast rules leave it to the line reader (a NUL or a byte 26 in
/// it, too long, or its end not within the bytes given).
struct LineTally {
  std::int64_t lines = 0;
  std::int64_t fewest = 0;
  std::int64_t most = 0;
  std::size_t next = 0;
  bool leftOver = false;
};

/// Counts `byte` (neither CR nor LF) in the lines that start at `start` (a
/// line start) or later and before `chunkEnd`, each ending in a CR that
/// stands before `last`, exactly as the channel's countLines would take them
/// from `start`. Bytes from 64 before `start` to 64 past `last` may be read.
LineTally surveyChunk(const char* buf, std::size_t start, std::size_t chunkEnd, std::size_t last, char byte);

/// Takes, as the channel's takeLines would from `start` (a line start), up
/// to `most` lines that start before `chunkEnd`, each ending in a CR that
/// stands before `last`, into `lines`, and says how many; `next` is set to
/// where the line after them starts. Bytes from 64 before `start` to 64
/// past `last` may be read.
std::size_t spanChunk(const char* buf, std::size_t start, std::size_t chunkEnd, std::size_t last,
                      std::string_view* lines, std::size_t most, std::size_t& next);

}  // namespace runtime
