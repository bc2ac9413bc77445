#include "ahead/survey_ahead.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "runtime/byte_scan.hpp"
#include "runtime/channel_offsets.hpp"
#include "runtime/text_channel.hpp"

namespace ahead {

using runtime::chunkLineStart;
using runtime::kCR;
using runtime::kEndOfData;
using runtime::kLF;
using runtime::kMaxLineLength;
using runtime::kStartUnknown;
using runtime::LineTally;
using runtime::surveyChunk;

namespace {

// A chunk read at an offset: kBack bytes before it, in which to find where
// its first line starts, and kTailFirst past it, in which its last line
// mostly ends; a line that does not is read on up to kTailAll past the
// chunk, where every line short enough to be delivered ends.
constexpr std::size_t kBack = 256;
constexpr std::size_t kTailFirst = 4096;
constexpr std::size_t kTailAll = kMaxLineLength + 2 + 64;
// Room before and after the bytes read that the line rules may read.
constexpr std::size_t kPad = 64;
// Chunks read ahead, for each worker, and the slots beside them for the
// chunks after a late reader's.
constexpr std::size_t kAheadPerWorker = 2;
constexpr std::size_t kSpareSlots = 4;
// A slot that no job holds.
constexpr std::uint64_t kNoJob = ~std::uint64_t{0};
// How long the program's thread waits for a reader that has its next chunk
// under way before it reads the chunk itself: a reader takes some tens of
// microseconds for a chunk, and one that the scheduler put off comes back
// only after milliseconds.
constexpr auto kLateAfter = std::chrono::microseconds(200);

// Counts up from the first chunk ahead of `count` bytes read, `lead` of them
// before the chunk: where its first line starts, or kStartUnknown. Going
// back over CR and LF bytes must meet another byte before the bytes read
// begin, unless a line starts there (`lineAtFirst`).
std::size_t firstLineStart(const char* data, std::size_t lead, std::size_t count, bool lineAtFirst) {
  if (lead >= count) return kStartUnknown;
  if (!lineAtFirst) {
    std::size_t p = lead;
    while (p > 0 && (data[p - 1] == kCR || data[p - 1] == kLF)) --p;
    if (p == 0 && lead > 0) return kStartUnknown;
  }
  return chunkLineStart(data, 0, lead, count);
}

LineTally joined(const LineTally& a, const LineTally& b) {
  if (a.lines == 0) return b;
  LineTally t = b;
  t.lines = a.lines + b.lines;
  t.fewest = b.lines == 0 ? a.fewest : std::min(a.fewest, b.fewest);
  t.most = b.lines == 0 ? a.most : std::max(a.most, b.most);
  return t;
}

}  // namespace

SurveyAhead::SurveyAhead(int workers, int readers, char byte, std::size_t chunkBytes, std::size_t readBytes)
    : workers_(workers),
      readers_(readers),
      byte_(byte),
      chunkBytes_(std::max<std::size_t>(chunkBytes, 1)),
      readBytes_(std::max<std::size_t>(readBytes, 1)) {}

void SurveyAhead::decide(int number) {
  mode_ = Mode::buffer;
  if (workers_ <= 0) return;
  handle_ = readers_ > 0 ? runtime::handleForReadsAt(number) : platform::kNoFile;
  if (handle_ != platform::kNoFile) {
    ahead_ = std::min<std::size_t>(kAheadPerWorker * static_cast<std::size_t>(readers_),
                                   WorkAhead::kMostPending - kSpareSlots);
    slots_ = ahead_ + kSpareSlots;
    const std::size_t slotBytes = kPad + kBack + readBytes_ + kTailAll + kPad;
    // A slot for each job under way, and one for the reads of this thread.
    readStore_.reset(new (std::nothrow) char[(slots_ + 1) * slotBytes]);
    if (readStore_ != nullptr) {
      for (std::size_t i = 0; i < slots_; ++i) {
        read_[i].data = readStore_.get() + i * slotBytes + kPad;
        slotJob_[i] = kNoJob;
      }
      own_.data = readStore_.get() + slots_ * slotBytes + kPad;
    }
    if (readStore_ != nullptr && pool_.start(readers_, readChunk, this)) {
      mode_ = Mode::offsets;
      next_ = runtime::nextOffset(number);
      channelAt_ = true;
      // No job reads past the file's end as it is now: a reader still under
      // way there would only hold up the end of the survey. Should the file
      // grow, this thread reads what came.
      const std::uint64_t left = runtime::bytesLeft(number);
      endAt_ = left == platform::kUnknownSize ? left : next_ + left;
      startReads(next_);
      return;
    }
    readStore_.reset();
  }
  pool_.start(workers_, countChunk, this);
}

// ---- Chunks of the channel's buffer ----

// On a worker: where the chunk's first line starts, and its lines from there.
void SurveyAhead::countChunk(void* context, std::uint64_t job, int) {
  auto& self = *static_cast<SurveyAhead*>(context);
  Chunk& c = self.chunk_[job % WorkAhead::kMostPending];
  const Stretch& s = self.stretch_;
  c.start = chunkLineStart(s.buffer, s.start, c.from, s.end);
  if (c.start != kStartUnknown) c.tally = surveyChunk(s.buffer, c.start, c.to, s.end - 1, self.byte_);
}

// A stretch of the buffer `in` from `pos` on: the chunks that fit in the
// jobs under way at once. The workers read the stretch record, so it
// changes only once they are stopped.
void SurveyAhead::startStretch(const runtime::BufferedBytes& in, std::size_t pos) {
  pool_.drop();
  Stretch& s = stretch_;
  s.block = in.block;
  s.buffer = in.buffer;
  s.end = in.end;
  s.start = cursor_ = pos;
  firstJob_ = pool_.posted();
  s.chunks = std::min<std::size_t>((s.end - pos + chunkBytes_ - 1) / chunkBytes_, WorkAhead::kMostPending);
  nextChunk_ = 0;
  for (std::size_t i = 0; i < s.chunks; ++i) {
    Chunk& c = chunk_[(firstJob_ + i) % WorkAhead::kMostPending];
    c.from = pos + i * chunkBytes_;
    c.to = i + 1 == s.chunks ? std::min(s.end, c.from + chunkBytes_) : c.from + chunkBytes_;
    c.start = kStartUnknown;  // until a worker counts it; a job dropped leaves it so
  }
  pool_.post(firstJob_ + s.chunks);
}

LineTally SurveyAhead::countBuffered(int number) {
  if (pool_.workers() == 0) return runtime::countLines(number, byte_, chunkBytes_);
  const runtime::BufferedBytes in = runtime::bufferedBytes(number);
  if (in.pos >= in.end) return {};
  Stretch& s = stretch_;
  // A new stretch for a block the channel has read since, and once the
  // stretch's chunks are all taken; the line reader may have taken lines
  // in between.
  if (!s.holds(in) || in.pos < cursor_ || nextChunk_ == s.chunks) startStretch(in, in.pos);
  cursor_ = in.pos;
  for (;;) {
    if (nextChunk_ == s.chunks) {
      if (cursor_ >= s.end) return {};
      startStretch(in, cursor_);
    }
    const std::uint64_t job = firstJob_ + nextChunk_;
    const Chunk& c = chunk_[job % WorkAhead::kMostPending];
    if (cursor_ >= c.to) {
      // Its lines were taken already: by the line reader, or as part of a
      // line of the chunk before.
      ++nextChunk_;
      continue;
    }
    // The worker's count holds when its first line is the one that comes
    // next; otherwise, and where the worker is late, the chunk is counted
    // here from that line on.
    const bool counted = pool_.finishUnlessLate(job, kLateAfter) && c.start == cursor_;
    const LineTally t = counted ? c.tally : surveyChunk(s.buffer, cursor_, c.to, s.end - 1, byte_);
    cursor_ = t.next;
    runtime::takeBuffered(number, cursor_);
    if (!t.leftOver) ++nextChunk_;
    if (t.leftOver || cursor_ >= s.end) {
      // The line reader comes next, or a test for the end that reads the
      // next block: either may move bytes in the buffer or fill it anew, so
      // no worker may read it from now on.
      pool_.drop();
    }
    if (t.lines > 0) return {t.lines, t.fewest, t.most};
    if (t.leftOver) return {};
  }
}

// ---- Chunks read at offsets ----

// The chunk at `at`, read with the bytes before it in which to find where
// its first line starts: up to kBack, none where reading starts at a line.
void SurveyAhead::setUp(Read& r, std::uint64_t at) const {
  r.at = at;
  r.lead = static_cast<std::size_t>(std::min<std::uint64_t>(at - base_, kBack));
  r.lineAtFirst = at - r.lead == base_;
}

// On a worker: reads its chunk.
void SurveyAhead::readChunk(void* context, std::uint64_t job, int) {
  auto& self = *static_cast<SurveyAhead*>(context);
  self.readInto(self.read_[self.jobSlot_[job % WorkAhead::kJobsKept]]);
}

// Reads the chunk `r` was set up for with the bytes around it, finds where
// its first line starts and counts its lines from there; on any thread. A
// failed read is only noted: the program's thread reads those bytes through
// the channel, which raises the error there if it is one still.
void SurveyAhead::readInto(Read& r) const {
  char* data = r.data;
  r.from = r.at - r.lead;
  r.count = r.chunkEnd = 0;
  r.failed = r.ended = false;
  r.start = kStartUnknown;
  r.tally = {};
  platform::FileService& files = platform::fileService();
  std::size_t want = r.lead + readBytes_ + kTailFirst;
  platform::TransferResult got = files.readAt(handle_, data, want, r.from);
  if (got.error != platform::FileError::none) {
    r.failed = true;
    return;
  }
  r.count = got.count;
  r.chunkEnd = std::min(r.lead + readBytes_, r.count);
  r.ended = got.count < want;
  std::memset(data - kPad, 0, kPad);
  std::memset(data + r.count, 0, kPad);
  r.start = firstLineStart(data, r.lead, r.count, r.lineAtFirst);
  if (r.start == kStartUnknown) return;
  r.tally = surveyChunk(data, r.start, r.chunkEnd, r.count - 1, byte_);
  if (!r.tally.leftOver || r.ended) return;
  // The last line runs on past the bytes read: the rest of the room.
  want = r.lead + readBytes_ + kTailAll - r.count;
  got = files.readAt(handle_, data + r.count, want, r.from + r.count);
  if (got.error != platform::FileError::none) return;  // the line goes to the line reader
  r.count += got.count;
  r.ended = got.count < want;
  std::memset(data + r.count, 0, kPad);
  r.tally = joined(r.tally, surveyChunk(data, r.tally.next, r.chunkEnd, r.count - 1, byte_));
}

// Reading starts anew at `at`, a line start: the jobs posted so far are
// given back (a reader still under way ends its job unseen).
void SurveyAhead::startReads(std::uint64_t at) {
  base_ = current_ = at;
  runJob_ = given_ = pool_.posted();
  runAt_ = postAt_ = at;
  ownHeld_ = false;
  postReads();
}

// The chunks from postAt_ on go to the slots that are free, up to ahead_
// past the one taken last.
void SurveyAhead::postReads() {
  std::uint64_t job = pool_.posted();
  while (job < given_ + ahead_ && postAt_ < endAt_) {
    std::size_t free = slots_;
    for (std::size_t i = 0; i < slots_; ++i) {
      const std::uint64_t held = slotJob_[i];
      if (held != kNoJob && held < given_ && pool_.done(held)) slotJob_[i] = kNoJob;
      // A job under way must be done before one kJobsKept after it is
      // posted (the pool keeps one record for both).
      if (slotJob_[i] != kNoJob && slotJob_[i] + WorkAhead::kJobsKept <= job) free = slots_ + 1;
      if (slotJob_[i] == kNoJob && free == slots_) free = i;
    }
    if (free >= slots_) break;
    setUp(read_[free], postAt_);
    slotJob_[free] = job;
    jobSlot_[job % WorkAhead::kJobsKept] = free;
    ++job;
    postAt_ += readBytes_;
  }
  pool_.post(job);
}

const SurveyAhead::Read* SurveyAhead::takeRead(std::uint64_t chunk) {
  if (ownHeld_ && own_.at == chunk) return &own_;
  const bool posted = chunk >= runAt_ && chunk < postAt_;
  const std::uint64_t job = runJob_ + (chunk - runAt_) / readBytes_;
  if (posted) {
    given_ = std::max(given_, job);
  } else {
    // Past the chunks posted (a late reader holds up the posts): the jobs
    // from here on read the chunks after this one.
    given_ = runJob_ = pool_.posted();
    runAt_ = postAt_ = chunk + readBytes_;
  }
  postReads();
  if (posted && pool_.finishUnlessLate(job, kLateAfter)) return &read_[jobSlot_[job % WorkAhead::kJobsKept]];
  setUp(own_, chunk);
  readInto(own_);
  ownHeld_ = true;
  return &own_;
}

const SurveyAhead::Read* SurveyAhead::readAtNext(int number) {
  if (channelAt_) next_ = runtime::nextOffset(number);
  std::uint64_t chunk = base_ + (next_ - base_) / readBytes_ * readBytes_;
  if (chunk >= current_ + slots_ * readBytes_) {
    // Far past the chunks read ahead (the line reader took long lines):
    // reading starts anew from here.
    startReads(next_);
    chunk = next_;
  }
  current_ = chunk;
  const Read* r = takeRead(chunk);
  if (r->ended) endAt_ = std::min(endAt_, r->from + r->count);
  if (r->failed || next_ < r->from || next_ > r->from + r->count) return nullptr;
  if (next_ == r->from + r->count && !r->ended) return nullptr;
  return r;
}

// The channel is put where the next line starts, for its own atEnd,
// countLines or line reader to go on from there.
void SurveyAhead::handOver(int number) {
  if (!channelAt_) runtime::moveTo(number, next_);
  channelAt_ = true;
}

LineTally SurveyAhead::countRead(int number) {
  for (;;) {
    const Read* r = readAtNext(number);
    if (r == nullptr) {
      handOver(number);
      return runtime::countLines(number, byte_, chunkBytes_);
    }
    const auto at = static_cast<std::size_t>(next_ - r->from);
    if (at == r->count) {
      // The data ends here: the channel says so.
      handOver(number);
      return {};
    }
    // The reader's count holds when its first line is the one that comes
    // next; otherwise the chunk is counted here from that line on.
    const LineTally t = r->start == at ? r->tally : surveyChunk(r->data, at, r->chunkEnd, r->count - 1, byte_);
    next_ = r->from + t.next;
    channelAt_ = false;
    if (t.lines > 0) return {t.lines, t.fewest, t.most};
    if (t.leftOver) {
      handOver(number);
      return {};
    }
  }
}

bool SurveyAhead::atEnd(int number) {
  if (mode_ == Mode::undecided) decide(number);
  if (mode_ == Mode::buffer) return runtime::atEnd(number);
  const Read* r = readAtNext(number);
  if (r != nullptr && next_ < r->from + r->count && r->data[next_ - r->from] != kEndOfData) return false;
  handOver(number);
  return runtime::atEnd(number);
}

LineTally SurveyAhead::countLines(int number) {
  if (mode_ == Mode::undecided) decide(number);
  if (mode_ == Mode::buffer) return countBuffered(number);
  return countRead(number);
}

}  // namespace ahead
