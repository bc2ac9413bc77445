#include "ahead/data_ahead.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "runtime/byte_scan.hpp"
#include "runtime/channel_writes.hpp"
#include "runtime/line_batch.hpp"
#include "runtime/line_chunks.hpp"
#include "runtime/text_channel.hpp"

namespace ahead {

DataAhead::Walker::Walker(std::int64_t drop) : walk(drop, runtime::kLinePadding, runtime::kLineHeadroom) {}

DataAhead::DataAhead(int workers, std::size_t chunkBytes, std::int64_t drop)
    : chunkBytes_(std::max<std::size_t>(chunkBytes, 1)) {
  // Only the wide walk rebuilds a batch in runs; without it there is
  // nothing to compute ahead.
  if (workers <= 0 || !runtime::useAvx2) return;
  // A slot holds its chunk's lines rebuilt, which grow by their quote
  // characters, and room behind them for one more line; a chunk whose lines
  // grow more is finished by the program's thread.
  outBytes_ = 2 * chunkBytes_ + fields::kRebuildRoom + 64;
  try {
    out_.reset(new (std::nothrow) char[(kSlots + kSpares) * outBytes_]);
    ends_.reset(new (std::nothrow) std::uint32_t[(kSlots + kSpares) * kSlotLines]);
    if (out_ == nullptr || ends_ == nullptr) return;
    for (int w = 0; w <= workers; ++w) walkers_.push_back(std::make_unique<Walker>(drop));
  } catch (const std::bad_alloc&) {
    walkers_.clear();
    return;
  }
  for (std::size_t i = 0; i < kSlots + kSpares; ++i) {
    slots_[i].out = out_.get() + i * outBytes_;
    slots_[i].ends = ends_.get() + i * kSlotLines;
  }
  for (std::size_t i = 0; i < kSlots; ++i) ring_[i] = i;
  for (std::size_t i = 0; i < kSpares; ++i) spares_[i] = kSlots + i;
  readers_ = {this, blockDone};
  if (!pool_.start(workers, rebuildChunk, this)) walkers_.clear();
}

DataAhead::~DataAhead() {
  // The workers end right after, with pool_.
  if (input_ > 0) runtime::shareBlocks(input_, nullptr);
}

bool DataAhead::blockDone(void* context, std::uint64_t block, bool wait) {
  auto& self = *static_cast<DataAhead*>(context);
  for (const Slot& slot : self.slots_) {
    if (slot.stretch.block != block || !self.busy(slot)) continue;
    if (!wait) return false;
    self.pool_.finish(slot.job);
  }
  return true;
}

// On a worker: where the chunk's first line starts, and its lines from there.
void DataAhead::rebuildChunk(void* context, std::uint64_t job, int worker) {
  auto& self = *static_cast<DataAhead*>(context);
  Slot& slot = self.slots_[self.jobSlot_[job % WorkAhead::kJobsKept]];
  const Stretch& s = slot.stretch;
  const std::size_t start = runtime::chunkLineStart(s.buffer, s.start, slot.from, s.end);
  slot.lines = 0;
  slot.next = start;
  if (start != runtime::kStartUnknown) self.rebuild(slot, start, *self.walkers_[static_cast<std::size_t>(worker)]);
  slot.start = start;
}

// Rebuilds into `slot` the lines from `start` (a line start) on that start
// in the slot's chunk, batch by batch, as the data pass's runs would, and
// stops at the first line the wide walk does not take, or when the slot is
// full.
void DataAhead::rebuild(Slot& slot, std::size_t start, Walker& walker) const {
  const std::size_t room = outBytes_ - fields::kRebuildRoom - 2;
  const char* const buffer = slot.stretch.buffer;
  std::size_t pos = start;
  std::size_t used = 0;
  std::size_t lines = 0;
  while (lines < kSlotLines && used < room) {
    // A batch's lines end within kBatchBytes of its first one's start, as
    // takeLines gives them to the data pass.
    const std::size_t last = std::min(slot.stretch.end - 1, pos + fields::kBatchBytes - 1);
    std::size_t next = pos;
    const std::size_t count =
        runtime::spanChunk(buffer, pos, slot.to, last, walker.batch, std::min(kBatchLines, kSlotLines - lines), next);
    if (count == 0) break;
    walker.walk.prepareBatch(walker.batch, count);
    std::size_t walked = 0;
    while (walked < count && used < room) {
      const fields::BatchRebuilt run = walker.walk.walkRun(slot.out + used, room - used, slot.ends + lines);
      if (run.lines == 0) break;
      for (std::size_t k = lines; k < lines + run.lines; ++k) slot.ends[k] += static_cast<std::uint32_t>(used);
      used += run.bytes;
      lines += run.lines;
      walked += run.lines;
    }
    if (walked < count) {
      pos = static_cast<std::size_t>(walker.batch[walked].data() - buffer);
      break;
    }
    pos = next;
  }
  slot.lines = lines;
  slot.next = pos;
}

bool DataAhead::standIn(std::size_t chunk) {
  for (std::size_t& spare : spares_) {
    Slot& free = slots_[spare];
    if (busy(free)) continue;
    const Slot& late = slotOf(chunk);
    free.stretch = late.stretch;
    free.from = late.from;
    free.to = late.to;
    free.start = runtime::kStartUnknown;
    free.lines = 0;
    free.state = State::none;
    std::swap(spare, ring_[chunk % kSlots]);
    return true;
  }
  return false;
}

// A stretch of a new block, or of the bytes the line reader left. The jobs
// a worker still has under way, of the stretch before, keep their slots:
// such a slot of the ring changes places with a free spare, and where none
// is free, its worker is waited for.
void DataAhead::startStretch(const runtime::BufferedBytes& in) {
  pool_.dropUntaken();
  for (std::size_t& slot : ring_) {
    if (!busy(slots_[slot])) continue;
    std::size_t* free =
        std::find_if(std::begin(spares_), std::end(spares_), [&](std::size_t spare) { return !busy(slots_[spare]); });
    if (free == std::end(spares_)) {
      pool_.finish(slots_[slot].job);
    } else {
      std::swap(slot, *free);
    }
  }
  for (Slot& slot : slots_)
    if (!busy(slot)) slot.state = State::none;
  stretch_ = {in.block, in.buffer, in.pos, in.end, (in.end - in.pos + chunkBytes_ - 1) / chunkBytes_};
  cursor_ = in.pos;
  nextToStore_ = nextToPost_ = 0;
  stored_ = 0;
}

// Hands the workers the chunks whose slots are free, a few ahead of the one
// being stored: half the slots at a time, or the stretch's last chunks, so
// that the workers are woken once for several chunks, not for each one.
void DataAhead::postChunks() {
  if (quiet_ > 0) return;
  const std::size_t upTo = std::min(stretch_.chunks, nextToStore_ + kSlots);
  if (nextToPost_ >= upTo) return;
  if (upTo - nextToPost_ < kSlots / 2 && upTo < stretch_.chunks && nextToPost_ > nextToStore_) return;
  std::uint64_t job = pool_.posted();
  // A job whose slot still waits for it, a late worker's above all, must
  // be done before one kJobsKept after it is posted (they share the pool's
  // record of it): where one is not, nothing is handed out, and this thread
  // rebuilds the chunks itself until it is.
  for (std::size_t i = 0; i < kSlots + kSpares; ++i) {
    Slot& slot = slots_[i];
    if (slot.state != State::posted || slot.job + WorkAhead::kJobsKept >= job + (upTo - nextToPost_)) continue;
    if (!pool_.done(slot.job)) return;
    const bool spare = std::find(std::begin(spares_), std::end(spares_), i) != std::end(spares_);
    slot.state = spare ? State::none : State::rebuilt;
  }
  for (std::size_t spare : spares_)
    if (slots_[spare].state == State::posted && pool_.done(slots_[spare].job)) slots_[spare].state = State::none;
  for (; nextToPost_ < upTo; ++nextToPost_) {
    Slot& slot = slotOf(nextToPost_);
    slot.stretch = stretch_;
    slot.from = stretch_.start + nextToPost_ * chunkBytes_;
    slot.to = std::min(stretch_.end, slot.from + chunkBytes_);
    slot.start = runtime::kStartUnknown;
    slot.lines = 0;
    slot.job = job;
    slot.state = State::posted;
    jobSlot_[job % WorkAhead::kJobsKept] = ring_[nextToPost_ % kSlots];
    ++job;
  }
  pool_.post(job);
  postedSinceStop_ = true;
}

namespace {

// Whether the line reader, taking the line at `from`, may write into the
// stretch's bytes: it takes the NULs out of a line in place. A CR ends the
// line, but right after an LF. (A NUL behind a byte 26, which ends the
// data, is counted too: it only costs a wait.)
bool lineHoldsNul(const Stretch& s, std::size_t from) {
  const char* const first = s.buffer + from;
  const char* const end = s.buffer + s.end;
  const char* stop = first;
  for (;;) {
    const auto* cr = static_cast<const char*>(std::memchr(stop, runtime::kCR, static_cast<std::size_t>(end - stop)));
    if (cr == nullptr) {
      stop = end;
      break;
    }
    stop = cr;
    if (cr == first || cr[-1] != runtime::kLF) break;
    ++stop;
  }
  return std::memchr(first, 0, static_cast<std::size_t>(stop - first)) != nullptr;
}

}  // namespace

// The line reader comes next: no worker takes a job from here on, and those
// given up before a worker took them are handed out again at the next call.
// The jobs under way are left to their workers, as the line reader only
// reads the stretch's bytes, and the channel reads no more into the
// stretch's block while they are at it (runtime::shareBlocks); only where
// the line reader takes a NUL out in place are they waited for. The chunks
// a worker took are kept, rebuilt or still under way.
void DataAhead::stopWorkers() {
  const std::uint64_t firstDropped = pool_.dropUntaken();
  // The line is looked at only where a worker is still at it: a run of long
  // lines stops the workers at each one.
  if (std::any_of(std::begin(slots_), std::end(slots_), [&](const Slot& slot) { return busy(slot); }) &&
      lineHoldsNul(stretch_, cursor_))
    pool_.drop();
  for (std::size_t spare : spares_)
    if (!busy(slots_[spare])) slots_[spare].state = State::none;
  for (std::size_t chunk = nextToStore_ + 1; chunk < nextToPost_; ++chunk) {
    Slot& slot = slotOf(chunk);
    if (slot.state != State::posted) continue;
    if (slot.job >= firstDropped) {
      slot.state = State::none;
      nextToPost_ = std::min(nextToPost_, chunk);
    } else if (pool_.done(slot.job)) {
      slot.state = State::rebuilt;
    }
  }
  countStop();
}

// Each stop of the workers counts one hand-out sat out; after one that
// followed next to no lines, the workers sit out the next ones.
void DataAhead::countStop() {
  if (quiet_ > 0) {
    --quiet_;
  } else if (postedSinceStop_) {
    const bool fewLines = storedSinceStop_ < 2 && nextToStore_ < stretch_.chunks;
    backoff_ = fewLines ? std::min(std::max<std::size_t>(2 * backoff_, 1), kMostQuiet) : 0;
    quiet_ = backoff_;
  }
  storedSinceStop_ = 0;
  postedSinceStop_ = false;
}

// Moves on to the next chunk. Where the workers sat out the hand-outs, the
// chunks this thread went past are not handed out afterwards: they would
// share a slot with the chunks ahead (a slot serves every kSlots-th chunk).
void DataAhead::passChunk() {
  ++nextToStore_;
  nextToPost_ = std::max(nextToPost_, nextToStore_);
}

fields::BatchRebuilt DataAhead::buildRun(int input, int output, std::uint64_t most) {
  if (most == 0) return {};
  const runtime::BufferedBytes in = runtime::bufferedBytes(input);
  if (in.pos >= in.end) return {};
  if (input_ != input) {
    runtime::shareBlocks(input, &readers_);
    input_ = input;
  }
  if (!stretch_.holds(in) || in.pos < stretch_.start) startStretch(in);
  if (stored_ == 0) cursor_ = in.pos;  // the line reader may have taken lines
  Walker& own = *walkers_.back();
  for (;;) {
    if (nextToStore_ == stretch_.chunks) {
      stopWorkers();
      return {};
    }
    postChunks();
    if (slotOf(nextToStore_).state == State::posted) {
      // A late worker's chunk is rebuilt here, in a spare slot, where one
      // is free; otherwise the worker is waited for.
      Slot& posted = slotOf(nextToStore_);
      if (pool_.finishUnlessLate(posted.job) || !standIn(nextToStore_)) {
        pool_.finish(posted.job);
        posted.state = State::rebuilt;
      }
    }
    Slot& slot = slotOf(nextToStore_);
    const std::size_t from = stretch_.start + nextToStore_ * chunkBytes_;
    // Where nothing was handed out (the workers sat out their turn, or one
    // is too late), the slot still holds the chunk of the round before.
    if (slot.state == State::rebuilt && slot.from != from) slot.state = State::none;
    if (slot.state == State::none) {
      // Rebuilt here below.
      slot.stretch = stretch_;
      slot.from = from;
      slot.to = std::min(stretch_.end, slot.from + chunkBytes_);
      slot.start = runtime::kStartUnknown;
    }
    if (stored_ == 0 && cursor_ >= slot.to) {
      // Its lines were taken with the chunk before, or by the line reader.
      passChunk();
      continue;
    }
    if (stored_ == 0 && slot.start != cursor_) {
      // It does not continue what was stored: rebuilt here, from the exact
      // start of the next line. It is this thread's now: never handed out
      // while its lines are stored (the workers may have sat out its turn).
      rebuild(slot, cursor_, own);
      slot.start = cursor_;
      slot.state = State::rebuilt;
      nextToPost_ = std::max(nextToPost_, nextToStore_ + 1);
    }
    if (slot.lines == 0) {
      // The next line is the line reader's; the rest of the chunk is
      // rebuilt from the line after it.
      slot.start = runtime::kStartUnknown;
      slot.state = State::none;
      stopWorkers();
      return {};
    }
    // One run: the lines up to the one that reaches the output's budget.
    const std::size_t base = stored_ == 0 ? 0 : slot.ends[stored_ - 1];
    const std::size_t budget = runtime::lineBudget(output);
    const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(slot.lines - stored_, most)) + stored_;
    std::size_t k = stored_ + 1;
    while (k < limit && slot.ends[k - 1] - base < budget) ++k;
    const std::size_t size = slot.ends[k - 1] - base;
    std::memcpy(runtime::lineRoom(output), slot.out + base, size);
    const std::size_t run = k - stored_;
    stored_ = k;
    if (stored_ == slot.lines) {
      stored_ = 0;
      cursor_ = slot.next;
      runtime::takeBuffered(input, cursor_);
      // A chunk left unfinished (a line the wide walk does not take, or a
      // full slot) is finished here at the next call.
      if (slot.next < slot.to) {
        slot.start = runtime::kStartUnknown;
        slot.state = State::none;
      } else {
        passChunk();
        ++storedSinceStop_;
      }
    }
    return {run, size};
  }
}

}  // namespace ahead
