// The channels: the channel table, the name rules, opening and closing, and
// reading with the block read ahead. The writes are in channel_writes.cpp,
// the line batches in line_batch.cpp, the offsets in channel_offsets.cpp.
#include "runtime/text_channel.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "runtime/byte_scan.hpp"
#include "runtime/channel_table.hpp"
#include "runtime/channel_writes.hpp"
#include "runtime/error_numbers.hpp"
#include "runtime/file_errors.hpp"
#include "runtime/line_batch.hpp"
#include "runtime/raise.hpp"
#include "runtime/statement_check.hpp"

namespace runtime {
namespace channels {

std::array<TextChannel, 256> gChannels;

namespace {

using platform::FileError;

// A buffer, or none when there is no room.
std::unique_ptr<char, AlignedFree> newBuffer(std::size_t size) {
  return std::unique_ptr<char, AlignedFree>(
      static_cast<char*>(::operator new[](size, std::align_val_t{kBufferAlignment}, std::nothrow)));
}

// The bytes before the block of a reading channel's buffer hold zeros (see
// zeroPadding), once at the open.
void zeroLead(char* storage) { std::memset(storage, 0, kLineHeadroom + kReadLead); }

// Gives up a transfer under way; only for a channel that is being given up.
void dropTransfer(TextChannel& ch) {
  if (ch.reading)
    dropRead(ch);
  else
    abandonWrite(ch);
}

void freeChannel(TextChannel& ch) {
  forgetStored(ch);
  releaseChannel(ch);
}

bool badNameChar(unsigned char c) {
  if (c < 32) return true;
  switch (c) {
    case '*':
    case '?':
    case '"':
    case '+':
    case ',':
    case ';':
    case '<':
    case '>':
    case '=':
    case '[':
    case ']':
    case '|': return true;
    default: return false;
  }
}

bool validName(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    bool driveColon = c == ':' && i == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    if (badNameChar(c) || (c == ':' && !driveColon)) return false;
  }
  return true;
}

// Before the buffer that held block `left` is read into again: where the
// channel's readers on other threads may still read that block, the third
// buffer takes its place, and it waits as the third one until they are
// done. Where the third one is still read for an earlier block, its
// readers are waited for first; where there is no room for it, those of
// `left`.
void spareLeftBuffer(TextChannel& ch, std::uint64_t left) {
  const BlockReaders* readers = ch.readers;
  if (readers == nullptr || readers->done(readers->context, left, false)) return;
  if (ch.spareHeld) readers->done(readers->context, ch.spareBlock, true);
  ch.spareHeld = false;
  if (ch.spare == nullptr) {
    ch.spare = newBuffer(kReadAllocation);
    if (ch.spare == nullptr) {
      readers->done(readers->context, left, true);
      return;
    }
    zeroLead(ch.spare.get());
  }
  std::swap(ch.storage[1 - ch.current], ch.spare);
  ch.spareBlock = left;
  ch.spareHeld = true;
}

// Takes the next block from the file and puts the unread bytes from
// `keepFrom` on (never more than a line) in front of it; the read of the
// block after it starts at once. Returns how far the offsets moved; `got`
// tells whether anything new arrived. After the end of the file nothing more
// is read.
std::size_t refill(TextChannel& ch, std::size_t keepFrom, bool& got) {
  const std::size_t keep = ch.end - keepFrom;
  if (keep > kReadLead) raiseError(kIllegalFunctionCall);  // cannot happen: a longer line has been refused
  platform::TransferResult r;
  if (ch.transferring) {
    ch.transferring = false;
    r = platform::fileService().finishRead(ch.handle);
  }
  if (r.error != FileError::none) raiseError(errorNumberFor(FileCall::transfer, r.error));
  const int next = 1 - ch.current;
  char* block = blockOf(ch, next);
  if (keep > 0) std::memcpy(block - keep, ch.buffer + keepFrom, keep);
  const std::uint64_t left = ch.blocks;
  ch.current = next;
  ++ch.blocks;
  ch.buffer = block - keep;
  ch.end = keep + r.count;
  ch.taken += r.count;
  ch.pos -= keepFrom;
  zeroPadding(ch);
  got = r.count > 0;
  if (got) {
    spareLeftBuffer(ch, left);
    startReading(ch);
  }
  return keepFrom;
}

// Makes the next byte available at ch.pos; false when there is none (the end
// of the file, or a byte 26, which is never delivered).
bool byteAvailable(TextChannel& ch) {
  if (!ch.moreData) return false;
  if (ch.pos == ch.end) {
    bool got = false;
    refill(ch, ch.pos, got);
    if (!got) {
      ch.moreData = false;
      return false;
    }
  }
  if (ch.buffer[ch.pos] == kEndOfData) {
    ch.moreData = false;
    return false;
  }
  return true;
}

// Closes an open channel for the statement at `place`.
void closeOne(TextChannel& ch, std::uint16_t place) {
  if (ch.reading) {
    dropTransfer(ch);
  } else {
    finishWriting(ch, place);
  }
  FileError err = platform::fileService().close(ch.handle);
  freeChannel(ch);
  if (err != FileError::none) raiseErrorAt(errorNumberFor(FileCall::transfer, err), place);
}

// Reads the next block behind the line collected so far, [start, w): only
// that line is kept, since every raw byte behind it has been taken. Both
// offsets follow the line when it moves. False at the end of the data.
bool refillBehindLine(TextChannel& ch, std::size_t& start, std::size_t& w) {
  ch.end = ch.pos = w;
  bool got = false;
  std::size_t shift = refill(ch, start, got);
  start -= shift;
  w -= shift;
  if (!got) ch.moreData = false;
  return got;
}

// readLine for a line the fast path leaves: across a read, with a NUL, an LF
// before its CR, or a byte 26; kept out of line so that the fast path stays
// small.
[[gnu::noinline]] std::string_view readLineSlowly(TextChannel& ch) {
  if (!byteAvailable(ch)) raiseError(kInputPastEnd);

  // [start, w) is the line so far; [seg, scan) raw bytes taken but not yet
  // moved behind it (they move only once a NUL has opened a gap).
  std::size_t start = ch.pos;
  std::size_t w = start;
  std::size_t seg = start;
  std::size_t scan = start;
  bool lastWasLF = false;  // the byte taken just before `scan` was an LF
  for (;;) {
    char* buf = ch.buffer;
    const char* stop = findLineStop(buf + scan, buf + ch.end);
    auto q = static_cast<std::size_t>(stop - buf);
    if (q > scan) lastWasLF = buf[q - 1] == kLF;

    if (q < ch.end && buf[q] == kCR && lastWasLF) {
      // An LF taken just before: this CR is an ordinary byte of the line.
      if ((w - start) + (q + 1 - seg) > kMaxLineLength) raiseError(kIllegalFunctionCall);
      scan = q + 1;
      lastWasLF = false;
      continue;
    }

    std::size_t len = q - seg;
    if ((w - start) + len > kMaxLineLength) raiseError(kIllegalFunctionCall);
    if (w != seg && len > 0) std::memmove(buf + w, buf + seg, len);
    w += len;

    if (q == ch.end) {
      if (!refillBehindLine(ch, start, w)) break;  // the last line, without a line end
      // A line of NULs, which are dropped, may never end (a device, a pipe
      // whose writer never ends its line): a break is taken between two of
      // its blocks, at the read's statement; the line is lost.
      breakCheck();
      seg = scan = ch.pos;
      continue;
    }

    char b = buf[q];
    if (b == 0) {
      seg = scan = q + 1;
      lastWasLF = false;
      continue;
    }
    if (b == kEndOfData) {
      ch.pos = q;
      ch.moreData = false;
      break;
    }
    // A CR ends the line; an LF right after it is taken with it.
    ch.pos = q + 1;
    if (ch.pos == ch.end && !refillBehindLine(ch, start, w)) break;
    if (ch.buffer[ch.pos] == kLF) ++ch.pos;
    break;
  }
  return {ch.buffer + start, w - start};
}

// Whether an open channel holds the file of full name `full` or of
// `identity`.
bool sameFileOpen(const std::string& full, const platform::FileIdentity& identity) {
  for (const TextChannel& other : gChannels)
    if (other.open && (other.fullName == full || (identity.known && other.identity == identity))) return true;
  return false;
}

// A file opened for writing that may not be written: closed again untouched
// before `number` is raised.
[[noreturn]] void refuseOpened(platform::FileService& files, platform::FileHandle handle, int number) {
  files.close(handle);
  raiseError(number);
}

}  // namespace

}  // namespace channels

using namespace channels;
using platform::FileError;

void openChannel(std::string_view mode, int number, std::string_view name) {
  settleTransfers();
  if (mode.empty()) raiseError(kBadFileMode);
  char letter = mode[0];
  bool reading = letter == 'I' || letter == 'i';
  if (!reading && letter != 'O' && letter != 'o') raiseError(kBadFileMode);
  if (name.empty()) raiseError(kBadFileNameOrNumber);
  if (!validName(name)) raiseError(kBadFileName);
  platform::FileService& files = platform::fileService();
  std::string plain(name);
  // The full name's length is the system's to limit: a name it refuses as
  // too long raises 64 at the open. A fixed limit of a few score characters
  // would refuse every working directory deeper than that.
  std::string full = files.fullName(plain);
  if (number < 1 || number > 255) raiseError(kBadFileNameOrNumber);
  TextChannel& ch = gChannels[static_cast<std::size_t>(number)];
  if (ch.open) raiseError(kFileAlreadyOpen);

  platform::OpenResult opened;
  if (reading) {
    opened = files.openRead(plain);
    if (opened.error != FileError::none) raiseError(errorNumberFor(FileCall::openRead, opened.error));
  } else {
    // The same file under another name (a link) counts as the same file: it
    // must never be truncated while another channel reads it. The name is
    // looked at first, so a file that the system would refuse to open
    // twice gives 55 as anywhere else.
    if (sameFileOpen(full, files.identify(plain))) raiseError(kFileAlreadyOpen);
    opened = files.openWrite(plain);
    if (opened.error == FileError::notFound) {
      FileError err = files.create(plain);
      if (err != FileError::none) raiseError(errorNumberFor(FileCall::create, err));
      opened = files.openWrite(plain);
    }
    if (opened.error != FileError::none) raiseError(errorNumberFor(FileCall::openWrite, opened.error));
    // The name may have been pointed at another file since it was looked at:
    // what counts is the file opened. Then the file is held against other
    // runs' writes. Only after both may it be cut (at the first transfer).
    if (sameFileOpen(full, opened.identity)) refuseOpened(files, opened.handle, kFileAlreadyOpen);
    FileError held = files.holdForWriting(opened.handle);
    if (held != FileError::none) refuseOpened(files, opened.handle, errorNumberFor(FileCall::openWrite, held));
  }

  // Buffers are left as they come, so that the pages a small file never
  // reaches take no memory: a write buffer is only ever read where it was
  // written, and of a read buffer only the bytes before the block and the
  // padding behind the bytes read are set apart (zeroLead, zeroPadding).
  const std::size_t size = reading ? kReadAllocation : kWriteAllocation;
  auto first = newBuffer(size);
  auto second = newBuffer(size);
  if (first == nullptr || second == nullptr) {
    files.close(opened.handle);
    raiseError(kOutOfMemory);
  }
  ch.storage[0] = std::move(first);
  ch.storage[1] = std::move(second);
  ch.current = 0;
  ch.buffer = reading ? blockOf(ch, 0) : ch.storage[0].get();
  if (reading) {
    zeroLead(ch.storage[0].get());
    zeroLead(ch.storage[1].get());
    std::memset(ch.buffer, 0, kLinePadding);
  }
  ch.transferring = false;
  ch.open = true;
  ch.reading = reading;
  ch.handle = opened.handle;
  ch.fullName = std::move(full);
  ch.identity = opened.identity;
  ch.pos = 0;
  ch.end = 0;
  ch.blocks = 0;
  ch.taken = 0;
  ch.bufferStart = 0;
  ch.writtenEarly = 0;
  ch.blockDue = false;
  ch.moreData = reading;
  ch.truncatePending = !reading;
  ch.truncatable = opened.truncatable;
  if (reading) startReading(ch);
}

void shareBlocks(int number, const BlockReaders* readers) noexcept {
  if (number < 1 || number > 255) return;
  TextChannel& ch = gChannels[static_cast<std::size_t>(number)];
  if (!ch.open || !ch.reading) return;
  ch.readers = readers;
  // Without readers, nothing reads the third buffer any more.
  if (readers == nullptr) ch.spareHeld = false;
}

void closeChannels(std::initializer_list<int> numbers) {
  if (numbers.size() == 0) {
    closeChannelsAt(gPlace);
    return;
  }
  settleTransfers();
  for (int number : numbers) {
    if (number < 1 || number > 255) continue;
    TextChannel& ch = gChannels[static_cast<std::size_t>(number)];
    if (ch.open) closeOne(ch, gPlace);
  }
}

void closeChannelsAt(std::uint16_t place) {
  settleTransfers();
  // The highest number first: the log, the first file a run opens to write,
  // is let go of last, so a run started meanwhile is refused at the log, not
  // let in at the log and refused at a file after it.
  for (auto ch = gChannels.rbegin(); ch != gChannels.rend(); ++ch)
    if (ch->open) closeOne(*ch, place);
}

bool atEnd(int number) {
  TextChannel& ch = channelFor(number, kBadFileNameOrNumber);
  if (!ch.reading) raiseError(kBadFileMode);
  return !byteAvailable(ch);
}

std::string_view readLine(int number) {
  TextChannel& ch = channelFor(number, kBadFileNameOrNumber);
  if (!ch.reading) raiseError(kInputPastEnd);
  if (ch.moreData && ch.pos < ch.end) {
    // Most lines lie whole in the buffer, end in a CR with the next byte
    // there too, and hold no NUL and no LF right before that CR; a byte 26
    // at the start stops the search at once. Anything else goes the long way.
    char* const buf = ch.buffer;
    const std::size_t start = ch.pos;
    const auto q = static_cast<std::size_t>(findLineStop(buf + start, buf + ch.end) - buf);
    if (q + 1 < ch.end && buf[q] == kCR && (q == start || buf[q - 1] != kLF) && q - start <= kMaxLineLength) {
      ch.pos = afterLineEnd(buf, q);
      return {buf + start, q - start};
    }
  }
  return readLineSlowly(ch);
}

}  // namespace runtime
