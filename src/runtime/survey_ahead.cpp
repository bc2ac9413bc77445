#include "runtime/survey_ahead.hpp"

#include <algorithm>

namespace runtime {

SurveyAhead::SurveyAhead(int workers, std::size_t chunkBytes) : chunkBytes_(std::max<std::size_t>(chunkBytes, 1)) {
  pool_.start(workers, countChunk, this);
}

// On a worker: where the chunk's first line starts, and its lines from there.
void SurveyAhead::countChunk(void* context, std::uint64_t job, int) {
  auto& self = *static_cast<SurveyAhead*>(context);
  Chunk& c = self.chunk_[job % WorkAhead::kMostPending];
  c.start = chunkLineStart(self.buffer_, self.stretchStart_, c.from, self.end_);
  if (c.start != kStartUnknown) c.tally = surveyChunk(self.buffer_, c.start, c.to, self.end_ - 1, self.byte_);
}

void SurveyAhead::startStretch(const char* buffer, std::size_t pos, std::size_t end, char byte) {
  pool_.drop();
  buffer_ = buffer;
  stretchStart_ = cursor_ = pos;
  end_ = end;
  byte_ = byte;
  firstJob_ = pool_.posted();
  chunks_ = std::min<std::size_t>((end - pos + chunkBytes_ - 1) / chunkBytes_, WorkAhead::kMostPending);
  nextChunk_ = 0;
  for (std::size_t i = 0; i < chunks_; ++i) {
    Chunk& c = chunk_[(firstJob_ + i) % WorkAhead::kMostPending];
    c.from = pos + i * chunkBytes_;
    c.to = i + 1 == chunks_ ? std::min(end, c.from + chunkBytes_) : c.from + chunkBytes_;
    c.start = kStartUnknown;  // until a worker counts it; a job dropped leaves it so
  }
  pool_.post(firstJob_ + chunks_);
}

LineTally SurveyAhead::countLines(int number, char byte) {
  if (pool_.workers() == 0) return runtime::countLines(number, byte, chunkBytes_);
  const BufferedBytes in = bufferedBytes(number);
  if (in.pos >= in.end) return {};
  // A new stretch for a block the channel has read since, and once the
  // stretch's chunks are all taken; the line reader may have taken lines
  // in between.
  if (in.block != block_ || in.buffer != buffer_ || in.end != end_ || in.pos < cursor_ || nextChunk_ == chunks_) {
    block_ = in.block;
    startStretch(in.buffer, in.pos, in.end, byte);
  }
  cursor_ = in.pos;
  for (;;) {
    if (nextChunk_ == chunks_) {
      if (cursor_ >= end_) return {};
      startStretch(buffer_, cursor_, end_, byte);
    }
    const std::uint64_t job = firstJob_ + nextChunk_;
    const Chunk& c = chunk_[job % WorkAhead::kMostPending];
    if (cursor_ >= c.to) {
      // Its lines were taken already: by the line reader, or as part of a
      // line of the chunk before.
      ++nextChunk_;
      continue;
    }
    pool_.finish(job);
    // The worker's count holds when its first line is the one that comes
    // next; otherwise the chunk is counted here from that line on.
    const ChunkTally t =
        c.start == cursor_ && byte == byte_ ? c.tally : surveyChunk(buffer_, cursor_, c.to, end_ - 1, byte);
    cursor_ = t.next;
    takeBuffered(number, cursor_);
    if (!t.leftOver) ++nextChunk_;
    if (t.leftOver || cursor_ >= end_) {
      // The line reader comes next, or a test for the end that reads the
      // next block: either may move bytes in the buffer or fill it anew, so
      // no worker may read it from now on.
      pool_.drop();
    }
    if (t.lines > 0) return {t.lines, t.fewest, t.most};
    if (t.leftOver) return {};
  }
}

}  // namespace runtime
