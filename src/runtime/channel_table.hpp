// The channel table and what the text channel's files share: a channel's
// record, its buffers' sizes, and the steps that more than one of them takes.
// Private to text_channel.cpp (the channels: open, close, reading),
// channel_writes.cpp (the writes), channel_offsets.cpp and the line
// batches' steps (line_batch_steps.hpp, for line_batch*.cpp and
// line_chunks.cpp); nothing else includes it. The writes' steps declared
// here are channel_writes.cpp's; everything else here is inline.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/files.hpp"
#include "runtime/byte_scan.hpp"
#include "runtime/channel_sizes.hpp"
#include "runtime/error_numbers.hpp"
#include "runtime/raise.hpp"

namespace runtime {
struct BlockReaders;  // line_batch.hpp
}  // namespace runtime

namespace runtime::channels {

// The file service moves large blocks, each while the program works on the
// one before: a channel has two buffers, one the program uses and one the
// file service fills (reading) or empties (writing).
//
// A read buffer is a block with room for the longest line before it: the
// part of a line the last block left unfinished moves in front of the next
// block, so a line is always delivered from one piece of memory. Only the
// channel's own reads move it: the lines readLine and the batches hand out
// stay where they are across statement checks, since taking a request, or
// settling the writes, never touches a reading channel.
// The block starts 64 bytes aligned, as the buffers do (see below).
constexpr std::size_t kReadLead = (kLineHeadroom + kMaxLineLength + 1 + 63) / 64 * 64 - kLineHeadroom;
constexpr std::size_t kReadAllocation = kLineHeadroom + kReadLead + kReadBlock + kLinePadding;
// A write transfers once this much is gathered; behind it lies room for one
// more line built in place (lineRoom), with its CR LF.
constexpr std::size_t kWriteCapacity = std::size_t{2048} * 1024;
constexpr std::size_t kWriteAllocation = kWriteCapacity + kLineRoom + 2;

// Buffers start on a 64-byte boundary: the system copies into and out of
// aligned memory faster.
constexpr std::size_t kBufferAlignment = 64;

struct AlignedFree {
  void operator()(char* p) const { ::operator delete[](p, std::align_val_t{kBufferAlignment}); }
};

struct TextChannel {
  bool open = false;
  bool reading = false;
  platform::FileHandle handle = -1;
  std::string fullName;
  platform::FileIdentity identity;
  std::unique_ptr<char, AlignedFree> storage[2];  // the two buffers
  int current = 0;                                // the one the program uses
  char* buffer = nullptr;                         // where the program's bytes start in it
  std::size_t pos = 0;                            // reading: next byte to take; writing: bytes stored
  std::size_t end = 0;                            // reading: bytes valid in the buffer
  std::uint64_t blocks = 0;                       // reading: blocks taken from the file so far
  std::uint64_t taken = 0;                        // reading: where in the file buffer[end] lies
  bool moreData = false;
  // Reading: the readers on other threads of its blocks (shareBlocks), and
  // the third buffer: free, or still read by them for block spareBlock
  // (spareHeld) since a block after it went into the buffer it left.
  const BlockReaders* readers = nullptr;
  std::unique_ptr<char, AlignedFree> spare;
  std::uint64_t spareBlock = 0;
  bool spareHeld = false;
  bool truncatePending = false;  // writing: the file is still to be truncated at the first transfer
  bool truncatable = false;
  // The transfer the file service has under way with the other buffer.
  bool transferring = false;
  std::size_t transferSize = 0;     // writing: the bytes handed over
  std::uint16_t transferPlace = 0;  // writing: the statement that handed them over
  // Writing: where in the file the buffer's first byte goes; how many of
  // the buffer's first bytes are in the file already (written early as
  // whole blocks that were due, see handOverDueBlocks); whether a further
  // whole block is due, and the statement whose store made the first of
  // them due.
  //
  // The bytes of a write buffer never move, and nothing but a store on the
  // channel, or its close, hands the buffer over: from pos on lies the room
  // that lineRoom gives out, and a line built there stays where it was built
  // until commitLine or commitLines stores it, whatever is settled, taken or
  // shown in between (a request taken at the write's statement settles the
  // transfers). Only the bytes before pos are ever written.
  std::uint64_t bufferStart = 0;
  std::size_t writtenEarly = 0;
  bool blockDue = false;
  std::uint16_t duePlace = 0;
};

extern std::array<TextChannel, 256> gChannels;

// The open channel `number`; 52 for a number out of range, `notOpenError`
// for a channel that is not open.
inline TextChannel& channelFor(int number, int notOpenError) {
  if (number < 1 || number > 255) raiseError(kBadFileNameOrNumber);
  TextChannel& ch = gChannels[static_cast<std::size_t>(number)];
  if (!ch.open) raiseError(notOpenError);
  return ch;
}

// The same for an operation made for the statement at `place`.
inline TextChannel& channelFor(int number, int notOpenError, std::uint16_t place) {
  if (number < 1 || number > 255) raiseErrorAt(kBadFileNameOrNumber, place);
  TextChannel& ch = gChannels[static_cast<std::size_t>(number)];
  if (!ch.open) raiseErrorAt(notOpenError, place);
  return ch;
}

// Frees a channel's record and buffers; its file is closed and its
// transfers given up already. The writes forget it first (forgetStored).
inline void releaseChannel(TextChannel& ch) {
  ch.open = false;
  ch.handle = -1;
  ch.storage[0].reset();
  ch.storage[1].reset();
  ch.spare.reset();
  ch.readers = nullptr;
  ch.spareHeld = false;
  ch.buffer = nullptr;
  ch.fullName.clear();
  ch.identity = {};
}

// The writes' side of a close made for the statement at `place`: the buffer
// is transferred and the write under way waited for; a failure gives the
// channel up and raises.
void finishWriting(TextChannel& ch, std::uint16_t place);

// The writes' side of giving a writing channel up: its write under way is
// abandoned, unwaited for.
void abandonWrite(TextChannel& ch);

// The writes' side of freeing a channel: it is no longer the one stored
// into last.
void forgetStored(const TextChannel& ch);

// Where buffer `which` of a reading channel takes a block from the file.
inline char* blockOf(TextChannel& ch, int which) { return ch.storage[which].get() + kLineHeadroom + kReadLead; }

// The bytes a reading channel may read and not have set itself hold zeros:
// those before the block, where a line taken over from the block before
// goes and where the headroom before a line lies, once at the open, and the
// padding behind the bytes read, at every read.
inline void zeroPadding(TextChannel& ch) { std::memset(ch.buffer + ch.end, 0, kLinePadding); }

// Where in the file a reading channel's next byte lies.
inline std::uint64_t offsetOfPos(const TextChannel& ch) { return ch.taken - (ch.end - ch.pos); }

// Starts reading the next block into the buffer the program does not use.
inline void startReading(TextChannel& ch) {
  platform::fileService().startRead(ch.handle, blockOf(ch, 1 - ch.current), kReadBlock);
  ch.transferring = true;
}

// Gives up the read under way on a reading channel, unwaited for.
inline void dropRead(TextChannel& ch) {
  if (!ch.transferring) return;
  ch.transferring = false;
  platform::fileService().abandonRead(ch.handle);
}

// What a line stop at q, in the line that starts at lineStart, means where
// lines are taken window by window: a CR after an LF stays in the line; a
// NUL, a byte 26 or a line too long is left to readLine; any other CR ends
// the line.
enum class StopMeaning { inLine, forReadLine, lineEnd };
[[gnu::always_inline]] inline StopMeaning stopMeaning(const char* buf, std::size_t lineStart, std::size_t q) {
  if (q > lineStart && buf[q - 1] == kLF && buf[q] == kCR) return StopMeaning::inLine;
  if (buf[q] != kCR || q - lineStart > kMaxLineLength) return StopMeaning::forReadLine;
  return StopMeaning::lineEnd;
}

// Where the line after the one ended by the CR at q starts: an LF right
// after the CR goes with it.
[[gnu::always_inline]] inline std::size_t afterLineEnd(const char* buf, std::size_t q) {
  return q + 1 + (buf[q + 1] == kLF ? 1 : 0);
}

}  // namespace runtime::channels
