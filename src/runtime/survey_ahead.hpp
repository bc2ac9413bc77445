// The survey's line counts computed ahead on worker threads.
//
// The survey counts the lines that lie whole in the input channel's buffer.
// Here the buffer is cut into chunks that workers count at once (see
// runtime/line_chunks.hpp); the program's thread takes the results in file
// order, checks that each chunk's first line starts where the line after the
// chunk before starts, and counts a chunk itself from that exact point when
// it does not. Everything else (the reads, the line reader for the lines the
// chunks leave, every error, every statement check) stays where it was, on
// the program's thread: the counts and every step that can be observed are
// those of the channel's own countLines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/line_batch.hpp"
#include "runtime/line_chunks.hpp"
#include "runtime/work_ahead.hpp"

namespace runtime {

class SurveyAhead {
 public:
  /// Counts with `workers` worker threads (none, or none that could be
  /// started: countLines is then the channel's own, `chunkBytes` at a time)
  /// in chunks of `chunkBytes` bytes (at least 1).
  SurveyAhead(int workers, std::size_t chunkBytes);
  /// Waits for the workers and ends them: before the channel is closed, and
  /// on every end of the run that unwinds through the survey.
  ~SurveyAhead() = default;

  /// As the channel's countLines for reading channel `number`: the lines
  /// that lie whole in its buffer, up to one that the line reader must take
  /// (lines 0 when the next one is such a line), with `byte` counted in
  /// each. Before it gives 0 lines, no worker reads the buffer any more, so
  /// that the line reader may refill it. Raises as countLines.
  LineTally countLines(int number, char byte);

 private:
  struct Chunk {
    std::size_t from = 0;  // the chunk's bytes in the buffer
    std::size_t to = 0;
    std::size_t start = 0;  // where its first line starts, as its worker found
    ChunkTally tally;       // its lines from there, as its worker counted them
  };
  static void countChunk(void* context, std::uint64_t job, int worker);
  void startStretch(const char* buffer, std::size_t pos, std::size_t end, char byte);

  std::size_t chunkBytes_;
  // The stretch of the buffer being counted: its chunks are jobs firstJob_
  // on; chunk nextChunk_ is the next to take, from cursor_ on.
  std::uint64_t block_ = 0;
  const char* buffer_ = nullptr;
  std::size_t stretchStart_ = 0;
  std::size_t end_ = 0;
  char byte_ = 0;
  std::uint64_t firstJob_ = 0;
  std::size_t chunks_ = 0;
  std::size_t nextChunk_ = 0;
  std::size_t cursor_ = 0;
  Chunk chunk_[WorkAhead::kMostPending];
  // Last, so that the workers end before what they write goes.
  WorkAhead pool_;
};

}  // namespace runtime
