// The survey's line counts computed ahead on worker threads.
//
// Where the file service can read the input at offsets on any thread (a
// regular file), each worker reads a chunk of the file of its own and counts
// its lines right away, on the same processor; the channel itself reads only
// where a line is left to the line reader (a NUL or a byte 26 in it, too
// long, the last one without a line end), where a worker's read failed, and
// at the end. Elsewhere the channel's buffer is cut into chunks that the
// workers count (see runtime/line_chunks.hpp). Either way the program's
// thread takes the results in file order, checks that each chunk's first
// line starts where the line after the chunk before starts, and counts a
// chunk itself from that exact point when it does not. Everything else (the
// line reader, every error, every statement check) stays where it was, on
// the program's thread: the counts and every step that can be observed are
// those of the channel's own atEnd and countLines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ahead/ahead.hpp"
#include "ahead/work_ahead.hpp"
#include "platform/files.hpp"
#include "runtime/line_batch.hpp"
#include "runtime/line_chunks.hpp"

namespace ahead {

class SurveyAhead {
 public:
  /// Counts `byte` (neither CR nor LF) in each line with `workers` worker
  /// threads (none, or none that could be started: atEnd and countLines are
  /// then the channel's own, `chunkBytes` at a time) in chunks of
  /// `chunkBytes` bytes (at least 1) of the channel's buffer, or with
  /// `readers` workers in chunks of `readBytes` bytes (at least 1) where the
  /// workers read the file themselves. The workers start at the first atEnd
  /// or countLines.
  SurveyAhead(int workers, int readers, char byte, std::size_t chunkBytes, std::size_t readBytes);
  /// Waits for the workers and ends them: before the channel is closed, and
  /// on every end of the run that unwinds through the survey.
  ~SurveyAhead() = default;

  /// As the channel's atEnd for reading channel `number`: true when no
  /// further byte can be delivered. Raises as atEnd, and with the file error
  /// of moving the channel on to where it reads next.
  bool atEnd(int number);

  /// As the channel's countLines for reading channel `number`: the lines
  /// that lie whole in its buffer, or in the chunks the workers read, up to
  /// one that the line reader must take (lines 0 when the next one is such a
  /// line), with the byte counted in each. Before it gives 0 lines, no
  /// worker reads the buffer any more and the channel stands at that line,
  /// so that the line reader may take it. Raises as atEnd.
  runtime::LineTally countLines(int number);

 private:
  struct Chunk {
    std::size_t from = 0;  // the chunk's bytes in the buffer
    std::size_t to = 0;
    std::size_t start = 0;     // where its first line starts, as its worker found
    runtime::LineTally tally;  // its lines from there, as its worker counted them
  };
  // A chunk of the file as a worker read it: the bytes from `from` on, a
  // little before the chunk, to find where its first line starts, and past
  // it, to end its last line.
  struct Read {
    std::uint64_t from = 0;
    std::size_t count = 0;     // bytes read
    std::size_t chunkEnd = 0;  // where the chunk's own bytes end in them
    bool failed = false;
    bool ended = false;        // the file ended within the bytes asked for
    std::size_t start = 0;     // where its first line starts in them, or kStartUnknown
    runtime::LineTally tally;  // its lines from there
  };
  enum class Mode { undecided, buffer, offsets };

  static void countChunk(void* context, std::uint64_t job, int worker);
  void startStretch(const runtime::BufferedBytes& in, std::size_t pos);
  runtime::LineTally countBuffered(int number);

  static void readChunk(void* context, std::uint64_t job, int worker);
  char* readData(std::uint64_t job) const;
  void decide(int number);
  void startReads(std::uint64_t at);
  // The read of the chunk that holds next_ (job `job`), waited for; nullptr
  // when it cannot be used (the read failed, or next_ lies past its bytes).
  const Read* readAtNext(int number, std::uint64_t& job);
  void handOver(int number);
  runtime::LineTally countRead(int number);

  int workers_;
  int readers_;
  char byte_;
  std::size_t chunkBytes_;
  std::size_t readBytes_;
  Mode mode_ = Mode::undecided;
  // The stretch of the buffer being counted: its chunks are jobs firstJob_
  // on; chunk nextChunk_ is the next to take, from cursor_ on.
  Stretch stretch_;
  std::uint64_t firstJob_ = 0;
  std::size_t nextChunk_ = 0;
  std::size_t cursor_ = 0;
  Chunk chunk_[WorkAhead::kMostPending];
  // Reading at offsets: chunks of readBytes_ from base_ on, chunk i read by
  // job jobBase_ + i into slot (job % slots_). Chunks below done_ are given
  // back and those below done_ + slots_ posted. next_ is where the next line
  // starts; the channel's next byte is there too when channelAt_, and lags
  // behind it otherwise.
  platform::FileHandle handle_ = platform::kNoFile;
  std::size_t slots_ = 0;
  std::size_t slotBytes_ = 0;
  std::unique_ptr<char[]> readStore_;
  Read read_[WorkAhead::kMostPending];
  std::uint64_t base_ = 0;
  std::uint64_t jobBase_ = 0;
  std::uint64_t done_ = 0;
  std::uint64_t next_ = 0;
  bool channelAt_ = true;
  // Last, so that the workers end before what they write goes.
  WorkAhead pool_;
};

}  // namespace ahead
