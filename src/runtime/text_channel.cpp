#include "runtime/text_channel.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "runtime/run_end.hpp"
#include "runtime/statement_check.hpp"

namespace runtime {
namespace {

using platform::FileError;

// The file service moves large blocks, each while the program works on the
// one before: a channel has two buffers, one the program uses and one the
// file service fills (reading) or empties (writing).
//
// A read buffer is a block with room for the longest line before it: the
// part of a line the last block left unfinished moves in front of the next
// block, so a line is always delivered from one piece of memory.
constexpr std::size_t kReadBlock = 512 * 1024;
// The block starts 64 bytes aligned, as the buffers do (see below).
constexpr std::size_t kReadLead = (kLineHeadroom + kMaxLineLength + 1 + 63) / 64 * 64 - kLineHeadroom;
constexpr std::size_t kReadAllocation = kLineHeadroom + kReadLead + kReadBlock + kLinePadding;
// A write transfers once this much is gathered; behind it lies room for one
// more line built in place (lineRoom), with its CR LF.
constexpr std::size_t kWriteCapacity = 512 * 1024;
constexpr std::size_t kWriteAllocation = kWriteCapacity + kLineRoom + 2;

constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr char kEndOfData = 26;

// Buffers start on a 64-byte boundary: the system copies into and out of
// aligned memory faster.
constexpr std::size_t kBufferAlignment = 64;

struct AlignedFree {
  void operator()(char* p) const { ::operator delete[](p, std::align_val_t{kBufferAlignment}); }
};

// A buffer, zeroed when asked, or none when there is no room.
std::unique_ptr<char, AlignedFree> newBuffer(std::size_t size, bool zeroed) {
  auto* p = static_cast<char*>(::operator new[](size, std::align_val_t{kBufferAlignment}, std::nothrow));
  if (p != nullptr && zeroed) std::memset(p, 0, size);
  return std::unique_ptr<char, AlignedFree>(p);
}

struct TextChannel {
  bool open = false;
  bool reading = false;
  platform::FileHandle handle = -1;
  std::string fullName;
  platform::FileIdentity identity;
  std::unique_ptr<char, AlignedFree> storage[2];  // the two buffers
  int current = 0;                     // the one the program uses
  char* buffer = nullptr;              // where the program's bytes start in it
  std::size_t pos = 0;  // reading: next byte to take; writing: bytes stored
  std::size_t end = 0;  // reading: bytes valid in the buffer
  bool moreData = false;
  bool cutPending = false;  // writing: the file is still to be truncated at the first transfer
  bool truncatable = false;
  // The transfer the file service has under way with the other buffer.
  bool transferring = false;
  std::size_t transferSize = 0;      // writing: the bytes handed over
  std::uint16_t transferPlace = 0;   // writing: the statement that handed them over
  // Writing: where in the file the buffer's first byte goes; whether a
  // whole block in the buffer is due (see handOverDueBlocks), and the
  // statement whose store made the first of them due.
  std::uint64_t bufferStart = 0;
  bool blockDue = false;
  std::uint16_t duePlace = 0;
};

std::array<TextChannel, 256> gChannels;
int gWritesUnderWay = 0;
// The channel stored into last since the files were brought up to date: the
// only one that can hold whole blocks that are due (see handOverDueBlocks).
TextChannel* gLastStored = nullptr;

// A writing channel's bytes reach the file, as far as anyone can tell, a
// block of this size at a time as each block fills: at any moment all but
// the last, unfinished block are there (see handOverDueBlocks).
constexpr std::size_t kDiskBlock = 512;

// Where buffer `which` of a reading channel takes a block from the file.
char* blockOf(TextChannel& ch, int which) {
  return ch.storage[which].get() + kLineHeadroom + kReadLead;
}

// Gives up a transfer under way; only for a channel that is being given up.
void dropTransfer(TextChannel& ch) {
  if (!ch.transferring) return;
  ch.transferring = false;
  if (ch.reading) {
    platform::fileService().abandonRead(ch.handle);
  } else {
    --gWritesUnderWay;
    platform::fileService().finishWrite(ch.handle);
  }
}

void freeChannel(TextChannel& ch) {
  if (gLastStored == &ch) gLastStored = nullptr;
  ch.open = false;
  ch.handle = -1;
  ch.storage[0].reset();
  ch.storage[1].reset();
  ch.buffer = nullptr;
  ch.fullName.clear();
  ch.identity = {};
}

// A failing channel is given up before its error is raised, so the closing
// at the end of the run does not meet it again.
[[noreturn]] void failChannel(TextChannel& ch, int number) {
  dropTransfer(ch);
  platform::fileService().close(ch.handle);
  freeChannel(ch);
  raiseError(number);
}

// Nothing that a user can see may happen while a write that failed waits to
// be found out, and no line may be stored for another file while blocks that
// are due wait: a line stored for another file would end up in it. A
// channel's own write under way and its own blocks are found out at its next
// transfer, at the next thing the user sees, or at its close: nothing
// happens in between that could tell.
void settleOthers(TextChannel& ch) {
  if (gWritesUnderWay > (ch.transferring ? 1 : 0) || (gLastStored != nullptr && gLastStored != &ch))
    settleTransfers();
  gLastStored = &ch;
}

// After a store: a block is due once a byte stands behind it; the first
// one's transfer would have been made by this statement.
void noteStored(TextChannel& ch) {
  if (ch.blockDue) return;
  const std::uint64_t firstEnd = (ch.bufferStart / kDiskBlock + 1) * kDiskBlock;
  if (ch.bufferStart + ch.pos <= firstEnd) return;
  ch.blockDue = true;
  ch.duePlace = gPlace;
}

// Starts reading the next block into the buffer the program does not use.
void startReading(TextChannel& ch) {
  platform::fileService().startRead(ch.handle, blockOf(ch, 1 - ch.current), kReadBlock);
  ch.transferring = true;
}

TextChannel& channelFor(int number, int notOpenError) {
  if (number < 1 || number > 255) raiseError(52);
  TextChannel& ch = gChannels[static_cast<std::size_t>(number)];
  if (!ch.open) raiseError(notOpenError);
  return ch;
}

bool badNameChar(unsigned char c) {
  if (c < 32) return true;
  switch (c) {
    case '*': case '?': case '"': case '+': case ',': case ';': case '<': case '>': case '=':
    case '[': case ']': case '|':
      return true;
    default:
      return false;
  }
}

bool validName(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    bool driveColon = c == ':' && i == 1 &&
                      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    if (badNameChar(c) || (c == ':' && !driveColon)) return false;
  }
  return true;
}

// Takes the next block from the file and puts the unread bytes from
// `keepFrom` on (never more than a line) in front of it; the read of the
// block after it starts at once. Returns how far the offsets moved; `got`
// tells whether anything new arrived. After the end of the file nothing more
// is read.
std::size_t refill(TextChannel& ch, std::size_t keepFrom, bool& got) {
  const std::size_t keep = ch.end - keepFrom;
  if (keep > kReadLead) raiseError(5);  // cannot happen: a longer line has been refused
  platform::TransferResult r;
  if (ch.transferring) {
    ch.transferring = false;
    r = platform::fileService().finishRead(ch.handle);
  }
  if (r.error != FileError::none) raiseError(errorNumberFor(FileCall::transfer, r.error));
  const int next = 1 - ch.current;
  char* block = blockOf(ch, next);
  if (keep > 0) std::memcpy(block - keep, ch.buffer + keepFrom, keep);
  ch.current = next;
  ch.buffer = block - keep;
  ch.end = keep + r.count;
  ch.pos -= keepFrom;
  got = r.count > 0;
  if (got) startReading(ch);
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

// A write that failed, or stored fewer bytes than asked without an error
// (a full disk), gives up its channel and raises the failure's number.
[[noreturn]] void failTransfer(TextChannel& ch, const platform::TransferResult& r) {
  failChannel(ch, r.error != FileError::none ? errorNumberFor(FileCall::transfer, r.error) : 61);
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
  gPlace = ch.transferPlace;
  failTransfer(ch, r);
}

// The first transfer of a writing channel truncates an existing file first.
void truncateIfPending(TextChannel& ch) {
  if (!ch.cutPending) return;
  ch.cutPending = false;
  if (!ch.truncatable) return;
  FileError err = platform::fileService().truncate(ch.handle);
  if (err != FileError::none) failChannel(ch, errorNumberFor(FileCall::transfer, err));
}

// Hands the gathered bytes to the file service, once the write before them
// has succeeded, and goes on in the other buffer.
void transfer(TextChannel& ch) {
  truncateIfPending(ch);
  std::size_t size = ch.pos;
  ch.pos = 0;  // emptied before the write: a failed transfer is never tried again
  settleWrite(ch);
  if (size == 0) return;
  platform::fileService().startWrite(ch.handle, ch.buffer, size);
  ch.transferring = true;
  ch.transferSize = size;
  ch.transferPlace = gPlace;
  ch.bufferStart += size;
  ch.blockDue = false;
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
// channel's write under way must be settled.
void handOverDueBlocks(TextChannel& ch) {
  if (!ch.blockDue) return;
  ch.blockDue = false;
  const std::uint64_t due = (ch.bufferStart + ch.pos - 1) / kDiskBlock * kDiskBlock;
  const auto size = static_cast<std::size_t>(due - ch.bufferStart);
  const std::uint16_t place = gPlace;
  gPlace = ch.duePlace;
  truncateIfPending(ch);
  const platform::TransferResult r = platform::fileService().write(ch.handle, ch.buffer, size);
  if (r.error != FileError::none || r.count != size) failTransfer(ch, r);
  gPlace = place;
  std::memmove(ch.buffer, ch.buffer + size, ch.pos - size);
  ch.pos -= size;
  ch.bufferStart += size;
}

void store(TextChannel& ch, const char* data, std::size_t size) {
  while (size > 0) {
    if (ch.pos == kWriteCapacity) transfer(ch);
    std::size_t n = std::min(size, kWriteCapacity - ch.pos);
    std::memcpy(ch.buffer + ch.pos, data, n);
    ch.pos += n;
    data += n;
    size -= n;
  }
}

void closeOne(TextChannel& ch) {
  if (ch.reading) {
    dropTransfer(ch);
  } else {
    transfer(ch);
    settleWrite(ch);
  }
  FileError err = platform::fileService().close(ch.handle);
  freeChannel(ch);
  if (err != FileError::none) raiseError(errorNumberFor(FileCall::transfer, err));
}

}  // namespace

int errorNumberFor(FileCall call, FileError error) {
  switch (error) {
    case FileError::none: return 0;
    case FileError::readOnly:
    case FileError::sharing: return 70;
    case FileError::io: return 57;
    default: break;
  }
  switch (call) {
    case FileCall::openRead:
      switch (error) {
        case FileError::pathNotFound: return 76;
        case FileError::accessDenied:
        case FileError::isDirectory: return 75;
        case FileError::badName: return 64;
        default: return 53;  // missing, no free handle, anything else
      }
    case FileCall::openWrite:
    case FileCall::create:
      switch (error) {
        case FileError::pathNotFound: return 76;
        case FileError::noHandles:
        case FileError::diskFull: return 67;
        case FileError::badName: return 64;
        default: return 75;
      }
    case FileCall::transfer:
      return error == FileError::diskFull ? 61 : 75;
  }
  return 75;
}

void openChannel(std::string_view mode, int number, std::string_view name) {
  settleTransfers();
  if (mode.empty()) raiseError(54);
  char letter = mode[0];
  bool reading = letter == 'I' || letter == 'i';
  if (!reading && letter != 'O' && letter != 'o') raiseError(54);
  if (name.empty()) raiseError(52);
  if (!validName(name)) raiseError(64);
  platform::FileService& files = platform::fileService();
  std::string plain(name);
  // The full name's length is the system's to limit: a name it refuses as
  // too long raises 64 at the open. A fixed limit of a few score characters
  // would refuse every working directory deeper than that.
  std::string full = files.fullName(plain);
  if (number < 1 || number > 255) raiseError(52);
  TextChannel& ch = gChannels[static_cast<std::size_t>(number)];
  if (ch.open) raiseError(55);

  platform::OpenResult opened;
  if (reading) {
    opened = files.openRead(plain);
    if (opened.error != FileError::none) raiseError(errorNumberFor(FileCall::openRead, opened.error));
  } else {
    // The same file under another name (a link) counts as the same file: it
    // must never be truncated while another channel reads it.
    platform::FileIdentity identity = files.identify(plain);
    for (const TextChannel& other : gChannels)
      if (other.open && (other.fullName == full || (identity.known && other.identity == identity))) raiseError(55);
    opened = files.openWrite(plain);
    if (opened.error == FileError::notFound) {
      FileError err = files.create(plain);
      if (err != FileError::none) raiseError(errorNumberFor(FileCall::create, err));
      opened = files.openWrite(plain);
    }
    if (opened.error != FileError::none) raiseError(errorNumberFor(FileCall::openWrite, opened.error));
  }

  // Read buffers are zeroed once, so that the headroom before a line and the
  // padding behind it never hold unset bytes. Write buffers are only ever
  // written before they are read; left as they come, the pages a small file
  // never reaches take no memory.
  const std::size_t size = reading ? kReadAllocation : kWriteAllocation;
  auto first = newBuffer(size, reading);
  auto second = newBuffer(size, reading);
  if (first == nullptr || second == nullptr) {
    files.close(opened.handle);
    raiseError(7);
  }
  ch.storage[0] = std::move(first);
  ch.storage[1] = std::move(second);
  ch.current = 0;
  ch.buffer = reading ? blockOf(ch, 0) : ch.storage[0].get();
  ch.transferring = false;
  ch.open = true;
  ch.reading = reading;
  ch.handle = opened.handle;
  ch.fullName = std::move(full);
  ch.identity = opened.identity;
  ch.pos = 0;
  ch.end = 0;
  ch.bufferStart = 0;
  ch.blockDue = false;
  ch.moreData = reading;
  ch.cutPending = !reading;
  ch.truncatable = opened.truncatable;
  if (reading) startReading(ch);
}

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

void closeChannels(std::initializer_list<int> numbers) {
  settleTransfers();
  if (numbers.size() == 0) {
    for (TextChannel& ch : gChannels)
      if (ch.open) closeOne(ch);
    return;
  }
  for (int number : numbers) {
    if (number < 1 || number > 255) continue;
    TextChannel& ch = gChannels[static_cast<std::size_t>(number)];
    if (ch.open) closeOne(ch);
  }
}

bool atEnd(int number) {
  TextChannel& ch = channelFor(number, 52);
  if (!ch.reading) raiseError(54);
  return !byteAvailable(ch);
}

namespace {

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

}  // namespace

namespace {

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

// readLine for a line the fast path leaves: across a read, with a NUL, an LF
// before its CR, or a byte 26; kept out of line so that the fast path stays
// small.
[[gnu::noinline]] std::string_view readLineSlowly(TextChannel& ch) {
  if (!byteAvailable(ch)) raiseError(62);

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
      if ((w - start) + (q + 1 - seg) > kMaxLineLength) raiseError(5);
      scan = q + 1;
      lastWasLF = false;
      continue;
    }

    std::size_t len = q - seg;
    if ((w - start) + len > kMaxLineLength) raiseError(5);
    if (w != seg && len > 0) std::memmove(buf + w, buf + seg, len);
    w += len;

    if (q == ch.end) {
      if (!refillBehindLine(ch, start, w)) break;  // the last line, without a line end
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

}  // namespace

std::string_view readLine(int number) {
  TextChannel& ch = channelFor(number, 52);
  if (!ch.reading) raiseError(62);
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

namespace {

// A survey of the lines lying whole in a channel's buffer, window by window.
struct Survey {
  std::size_t lineStart;
  std::int64_t counted = 0;         // bytes counted from the first window up to the current one
  std::int64_t countedAtStart = 0;  // ... and up to lineStart
  std::int64_t fewest = std::numeric_limits<std::int64_t>::max();
  std::int64_t most = 0;
  std::int64_t lines = 0;
};

// Takes the lines that end in the window at `window`, whose line stops and
// counted bytes `stops` and `matches` show; false at a line left to
// readLine. kPopcount: the processor counts bits itself.
template <bool kPopcount>
[[gnu::always_inline]] inline bool surveyWindow(Survey& s, const char* buf, std::size_t window, std::uint64_t stops,
                                                std::uint64_t matches) {
  for (; stops != 0; stops &= stops - 1) {
    const auto i = static_cast<unsigned>(std::countr_zero(stops));
    const std::size_t q = window + i;
    const StopMeaning meaning = stopMeaning(buf, s.lineStart, q);
    if (meaning == StopMeaning::inLine) continue;
    if (meaning == StopMeaning::forReadLine) return false;
    const std::uint64_t before = matches & ((std::uint64_t{1} << i) - 1);
    const std::int64_t upToEnd =
        s.counted + static_cast<std::int64_t>(kPopcount ? static_cast<unsigned>(__builtin_popcountll(before))
                                                        : countBits64(before));
    const std::int64_t inLine = upToEnd - s.countedAtStart;
    s.fewest = std::min(s.fewest, inLine);
    s.most = std::max(s.most, inLine);
    ++s.lines;
    s.countedAtStart = upToEnd;  // neither the CR nor an LF is the counted byte
    s.lineStart = afterLineEnd(buf, q);
  }
  return true;
}

// 64-byte windows from `from` on may reach past the valid bytes: the buffer
// is followed by kLinePadding readable bytes, and stops at or past `last`
// are masked off.
void surveyPlain(Survey& s, const char* buf, std::size_t from, std::size_t last, char byte) {
  for (std::size_t window = from; window < last; window += 64) {
    const WindowMasks masks = windowMasks64(buf + window, byte);
    std::uint64_t stops = masks.stops;
    if (last - window < 64) stops &= (std::uint64_t{1} << (last - window)) - 1;
    if (!surveyWindow<false>(s, buf, window, stops, masks.matches)) return;
    s.counted += masks.count;
  }
}

#if defined(VELDRAK_WIDE)
// surveyPlain with the wide window masks. It is written out again because
// the processor target belongs to a function: one body shared as a template
// would be compiled for the plain target and could not take the wide masks.
VELDRAK_WIDE void surveyWide(Survey& s, const char* buf, std::size_t from, std::size_t last, char byte) {
  for (std::size_t window = from; window < last; window += 64) {
    const WindowMasks masks = windowMasks64Wide(buf + window, byte);
    std::uint64_t stops = masks.stops;
    if (last - window < 64) stops &= (std::uint64_t{1} << (last - window)) - 1;
    if (!surveyWindow<true>(s, buf, window, stops, masks.matches)) return;
    s.counted += masks.count;
  }
}
#endif

}  // namespace

LineTally countLines(int number, char byte, std::size_t limit) {
  TextChannel& ch = channelFor(number, 52);
  if (!ch.reading) raiseError(54);
  LineTally tally;
  if (!ch.moreData || ch.pos >= ch.end || limit < 2) return tally;
  // A line is taken when its CR stands before `last`: the byte after the CR,
  // which says whether an LF goes with it, is then in the buffer too, and
  // the line with its end lies within `limit` bytes.
  const std::size_t last = std::min(ch.end - 1, ch.pos + limit - 1);
  Survey s;
  s.lineStart = ch.pos;
#if defined(VELDRAK_WIDE)
  if (wideScan)
    surveyWide(s, ch.buffer, ch.pos, last, byte);
  else
#endif
    surveyPlain(s, ch.buffer, ch.pos, last, byte);
  ch.pos = s.lineStart;
  if (s.lines > 0) tally = {s.lines, s.fewest, s.most};
  return tally;
}

namespace {

// The lines lying whole in a channel's buffer, taken window by window.
struct Spans {
  std::size_t lineStart;
  std::string_view* lines;
  std::size_t count;
  std::size_t most;
};

// Takes the lines that end in the window at `window`, whose line stops
// `stops` shows; false at a line left to readLine or when enough are taken.
[[gnu::always_inline]] inline bool spanWindow(Spans& s, const char* buf, std::size_t window, std::uint64_t stops) {
  for (; stops != 0; stops &= stops - 1) {
    const std::size_t q = window + static_cast<unsigned>(std::countr_zero(stops));
    const StopMeaning meaning = stopMeaning(buf, s.lineStart, q);
    if (meaning == StopMeaning::inLine) continue;
    if (meaning == StopMeaning::forReadLine) return false;
    s.lines[s.count++] = {buf + s.lineStart, q - s.lineStart};
    s.lineStart = afterLineEnd(buf, q);
    if (s.count == s.most) return false;
  }
  return true;
}

// Windows as in surveyPlain.
void spanPlain(Spans& s, const char* buf, std::size_t from, std::size_t last) {
  for (std::size_t window = from; window < last; window += 64) {
    std::uint64_t stops = lineStopMask64(buf + window);
    if (last - window < 64) stops &= (std::uint64_t{1} << (last - window)) - 1;
    if (!spanWindow(s, buf, window, stops)) return;
  }
}

#if defined(VELDRAK_WIDE)
// spanPlain with the wide stop masks, written out again for the same reason
// as surveyWide.
VELDRAK_WIDE void spanWide(Spans& s, const char* buf, std::size_t from, std::size_t last) {
  for (std::size_t window = from; window < last; window += 64) {
    std::uint64_t stops = lineStopMask64Wide(buf + window);
    if (last - window < 64) stops &= (std::uint64_t{1} << (last - window)) - 1;
    if (!spanWindow(s, buf, window, stops)) return;
  }
}
#endif

}  // namespace

std::size_t takeLines(int number, std::string_view* lines, std::size_t most, std::size_t limit) {
  TextChannel& ch = channelFor(number, 52);
  if (!ch.reading) raiseError(54);
  if (!ch.moreData || ch.pos + 2 > ch.end || most == 0 || limit < 2) return 0;
  // As in countLines, a line is taken when its CR stands before `last`.
  const std::size_t last = std::min(ch.end - 1, ch.pos + limit - 1);
  Spans s{ch.pos, lines, 0, most};
#if defined(VELDRAK_WIDE)
  if (wideScan)
    spanWide(s, ch.buffer, ch.pos, last);
  else
#endif
    spanPlain(s, ch.buffer, ch.pos, last);
  ch.pos = s.lineStart;
  return s.count;
}

void writeLine(int number, std::string_view text) {
  TextChannel& ch = channelFor(number, 52);
  if (ch.reading) raiseError(54);
  settleOthers(ch);
  store(ch, text.data(), text.size());
  store(ch, "\r\n", 2);
  noteStored(ch);
}

char* lineRoom(int number) {
  TextChannel& ch = channelFor(number, 52);
  if (ch.reading) raiseError(54);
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
  TextChannel& ch = channelFor(number, 52);
  if (ch.reading) raiseError(54);
  return kWriteCapacity - ch.pos;
}

void commitLines(int number, std::size_t size) {
  TextChannel& ch = channelFor(number, 52);
  if (ch.reading) raiseError(54);
  settleOthers(ch);
  ch.pos += size;
  if (ch.pos >= kWriteCapacity) transfer(ch);
  noteStored(ch);
}

}  // namespace runtime
