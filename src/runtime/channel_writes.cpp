// The writes of a writing channel: lines stored in its buffer, the buffer
// handed to the file service in large blocks while the next one fills, and
// the 512-byte blocks that are due written early, so that a failed write
// shows where a transfer at every filled block would have shown it.
#include "runtime/channel_writes.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/channel_table.hpp"
#include "runtime/error_numbers.hpp"
#include "runtime/file_errors.hpp"
#include "runtime/raise.hpp"

namespace runtime {
namespace channels {
namespace {

using platform::FileError;

// How many writes the file service has under way, on all channels.
int gWritesUnderWay = 0;
// The channel stored into last since the files were brought up to date: the
// only one that can hold whole blocks that are due (see handOverDueBlocks).
TextChannel* gLastStored = nullptr;

// A writing channel's bytes reach the file, as far as anyone can tell, a
// block of this size at a time as each block fills: at any moment all but
// the last, unfinished block are there (see handOverDueBlocks).
constexpr std::size_t kDiskBlock = 512;

// Nothing that a user can see may happen while a write that failed waits to
// be found out, and no line may be stored for another file while blocks that
// are due wait: a line stored for another file would end up in it. A
// channel's own write under way and its own blocks are found out at its next
// transfer, at the next thing the user sees, or at its close: nothing
// happens in between that could tell.
void settleOthers(TextChannel& ch) {
  if (gWritesUnderWay > (ch.transferring ? 1 : 0) || (gLastStored != nullptr && gLastStored != &ch)) settleTransfers();
  gLastStored = &ch;
}

// After a store made for the statement at `place`: a block is due once a
// byte stands behind it; the first one's transfer would have been made by
// that statement.
void noteStored(TextChannel& ch, std::uint16_t place) {
  if (ch.blockDue) return;
  const std::uint64_t firstEnd = ((ch.bufferStart + ch.writtenEarly) / kDiskBlock + 1) * kDiskBlock;
  if (ch.bufferStart + ch.pos <= firstEnd) return;
  ch.blockDue = true;
  ch.duePlace = place;
}

// A failing writing channel is given up before its error is raised at
// `place`, so the closing at the end of the run does not meet it again.
[[noreturn]] void failChannel(TextChannel& ch, int number, std::uint16_t place) {
  abandonWrite(ch);
  platform::fileService().close(ch.handle);
  forgetStored(ch);
  releaseChannel(ch);
  raiseErrorAt(number, place);
}

// A write that failed, or stored fewer bytes than asked without an error
// (a full disk), gives up its channel and raises the failure's number at
// `place`.
[[noreturn]] void failTransfer(TextChannel& ch, const platform::TransferResult& r, std::uint16_t place) {
  failChannel(ch, r.error != FileError::none ? errorNumberFor(FileCall::transfer, r.error) : kDiskFull, place);
}

// Waits for the write under way on a writing channel. Its failure is raised
// as if it had been raised where the bytes were handed over, which is where
// a write made there and then would have failed.
void settleWrite(TextChannel& ch) {
  if (!ch.transferring) return;
  ch.transferring = false;
  --gWritesUnderWay;
  platform::TransferResult r = platform::fileService().finishWrite(ch.handle);
  if (r.error == FileError::none && r.count == ch.transferSize) return;
  failTransfer(ch, r, ch.transferPlace);
}

// The first transfer of a writing channel truncates an existing file first;
// its failure is raised at `place`.
void truncateIfPending(TextChannel& ch, std::uint16_t place) {
  if (!ch.truncatePending) return;
  ch.truncatePending = false;
  if (!ch.truncatable) return;
  FileError err = platform::fileService().truncate(ch.handle);
  if (err != FileError::none) failChannel(ch, errorNumberFor(FileCall::transfer, err), place);
}

// Hands the gathered bytes to the file service for the statement at
// `place`, once the write before them has succeeded, and goes on in the
// other buffer.
void transfer(TextChannel& ch, std::uint16_t place) {
  truncateIfPending(ch, place);
  const std::size_t from = ch.writtenEarly;
  const std::size_t size = ch.pos - from;
  // Emptied before the write: a failed transfer is never tried again.
  ch.bufferStart += ch.pos;
  ch.pos = 0;
  ch.writtenEarly = 0;
  ch.blockDue = false;
  settleWrite(ch);
  if (size == 0) return;
  platform::fileService().startWrite(ch.handle, ch.buffer + from, size);
  ch.transferring = true;
  ch.transferSize = size;
  ch.transferPlace = place;
  ++gWritesUnderWay;
  ch.current = 1 - ch.current;
  ch.buffer = ch.storage[ch.current].get();
}

// Writes the whole blocks of a writing channel that a transfer at every
// filled block would have written by now (each block with a byte stored
// after it), so that a full disk shows where it would have shown and before
// anything that follows. The buffer gathers far more than a block, and only
// this is written early; a failure is raised at the statement that made the
// first of them due, where that block's transfer would have failed. The
// channel's write under way must be settled. The blocks are written from
// where they lie and stay there: the buffer's bytes never move, so a line
// being built behind them is not touched.
void handOverDueBlocks(TextChannel& ch) {
  if (!ch.blockDue) return;
  ch.blockDue = false;
  const std::uint64_t due = (ch.bufferStart + ch.pos - 1) / kDiskBlock * kDiskBlock;
  const auto size = static_cast<std::size_t>(due - ch.bufferStart) - ch.writtenEarly;
  truncateIfPending(ch, ch.duePlace);
  const platform::TransferResult r = platform::fileService().write(ch.handle, ch.buffer + ch.writtenEarly, size);
  if (r.error != FileError::none || r.count != size) failTransfer(ch, r, ch.duePlace);
  ch.writtenEarly += size;
}

// Stores bytes for the statement at `place`.
void store(TextChannel& ch, const char* data, std::size_t size, std::uint16_t place) {
  while (size > 0) {
    if (ch.pos == kWriteCapacity) transfer(ch, place);
    std::size_t n = std::min(size, kWriteCapacity - ch.pos);
    std::memcpy(ch.buffer + ch.pos, data, n);
    ch.pos += n;
    data += n;
    size -= n;
  }
}

}  // namespace

void finishWriting(TextChannel& ch, std::uint16_t place) {
  transfer(ch, place);
  settleWrite(ch);
}

void abandonWrite(TextChannel& ch) {
  if (!ch.transferring) return;
  ch.transferring = false;
  --gWritesUnderWay;
  platform::fileService().finishWrite(ch.handle);
}

void forgetStored(const TextChannel& ch) {
  if (gLastStored == &ch) gLastStored = nullptr;
}

}  // namespace channels

using namespace channels;

void settleTransfers() {
  if (gWritesUnderWay == 0 && gLastStored == nullptr) return;
  for (TextChannel& ch : gChannels)
    if (ch.open && !ch.reading) settleWrite(ch);
  if (gLastStored != nullptr) {
    TextChannel& last = *gLastStored;
    gLastStored = nullptr;
    handOverDueBlocks(last);
  }
}

void writeLine(int number, std::string_view text) {
  TextChannel& ch = channelFor(number, kBadFileNameOrNumber);
  if (ch.reading) raiseError(kBadFileMode);
  settleOthers(ch);
  store(ch, text.data(), text.size(), gPlace);
  store(ch, "\r\n", 2, gPlace);
  noteStored(ch, gPlace);
}

char* lineRoom(int number) {
  TextChannel& ch = channelFor(number, kBadFileNameOrNumber);
  if (ch.reading) raiseError(kBadFileMode);
  // Never more than kWriteCapacity bytes wait in the buffer between calls.
  return ch.buffer + ch.pos;
}

void commitLine(int number, std::size_t size) {
  char* lineEnd = lineRoom(number) + size;
  lineEnd[0] = kCR;
  lineEnd[1] = kLF;
  commitLines(number, size + 2);
}

std::size_t lineBudget(int number) {
  TextChannel& ch = channelFor(number, kBadFileNameOrNumber);
  if (ch.reading) raiseError(kBadFileMode);
  return kWriteCapacity - ch.pos;
}

void commitLines(int number, std::size_t size) { commitLinesAt(number, size, gPlace); }

void commitLinesAt(int number, std::size_t size, std::uint16_t place) {
  TextChannel& ch = channelFor(number, kBadFileNameOrNumber, place);
  if (ch.reading) raiseErrorAt(kBadFileMode, place);
  settleOthers(ch);
  ch.pos += size;
  if (ch.pos >= kWriteCapacity) transfer(ch, place);
  noteStored(ch, place);
}

}  // namespace runtime
