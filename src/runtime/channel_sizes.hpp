// The sizes the channels promise their callers: the longest line a reading
// channel delivers, the blocks it reads, the bytes around a delivered line
// that may be read, and the room a writing channel gives for a line built
// in place.
#pragma once

#include <cstddef>

namespace runtime {

/// The longest line a channel delivers; a longer one raises 5.
constexpr std::size_t kMaxLineLength = 32766;

/// The most a reading channel asks the file service for at once: the file
/// arrives in blocks of this size, or in smaller pieces when the service
/// gives less, and a line or its CR LF may straddle two of them. Each block
/// costs the threads that move and share it out a few hand-overs, and each
/// hand-over to a thread that sleeps a wake-up: 2 MiB blocks made a 256 MiB
/// table 15 % faster than 512 KiB ones did.
constexpr std::size_t kReadBlock = std::size_t{2048} * 1024;

/// Bytes behind every line that readLine delivers that may be read; their
/// values mean nothing.
constexpr std::size_t kLinePadding = 64;

/// Bytes before every line that readLine delivers that may be read; their
/// values mean nothing.
constexpr std::size_t kLineHeadroom = 8;

/// The room that lineRoom gives at least.
constexpr std::size_t kLineRoom = 32 * 1024 + 128;

}  // namespace runtime
