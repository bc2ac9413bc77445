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
// chunk itself from that exact point when it does not. It never waits long
// for a worker that the scheduler put off: it reads (or counts) that chunk
// itself, and the worker's result is dropped. Everything else (the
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
  // A chunk of the file as a reader read it: the bytes from `from` on, a
  // little before the chunk, to find where its first line starts, and past
  // it, to end its last line. The program's thread sets the chunk up before
  // its job is posted; the reader fills in the rest.
  struct Read {
    std::uint64_t at = 0;      // where the chunk starts in the file
    std::size_t lead = 0;      // the bytes read before it
    bool lineAtFirst = false;  // a line starts where reading starts
    char* data = nullptr;      // the room for the bytes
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
  void readInto(Read& r) const;
  void setUp(Read& r, std::uint64_t at) const;
  void decide(int number);
  void startReads(std::uint64_t at);
  void postReads();
  // The read of the chunk that starts at `chunk`: a reader's, or where
  // its reader is late or none was posted, one made here.
  const Read* takeRead(std::uint64_t chunk);
  // The read of the chunk that holds next_; nullptr when it cannot be used
  // (the read failed, or next_ lies past its bytes).
  const Read* readAtNext(int number);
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
  // Reading at offsets: chunks of readBytes_ from base_ on, each read into
  // a slot. Jobs from runJob_ on read the chunks from runAt_ on, up to
  // postAt_, the chunk the next job posted reads (none past endAt_, the
  // file's end at the start or where a read found it); job j reads into
  // slot jobSlot_[j % kJobsKept]. Jobs below given_ are given back, and
  // at most ahead_ from there are posted. A slot takes a new job once its
  // last one (slotJob_) is given back and done: a late reader keeps its
  // slot while the others go on in the spare ones, and this thread reads a
  // chunk itself (into own_) where its reader is late or no job reads it.
  platform::FileHandle handle_ = platform::kNoFile;
  std::size_t ahead_ = 0;
  std::size_t slots_ = 0;
  std::unique_ptr<char[]> readStore_;
  Read read_[WorkAhead::kMostPending];
  std::uint64_t slotJob_[WorkAhead::kMostPending] = {};
  std::size_t jobSlot_[WorkAhead::kJobsKept] = {};
  Read own_;
  bool ownHeld_ = false;
  std::uint64_t base_ = 0;
  std::uint64_t runJob_ = 0;
  std::uint64_t runAt_ = 0;
  std::uint64_t postAt_ = 0;
  std::uint64_t endAt_ = 0;
  std::uint64_t given_ = 0;
  // The chunk taken last; where the next line starts (the channel's next
  // byte is there too when channelAt_, and lags behind it otherwise).
  std::uint64_t current_ = 0;
  std::uint64_t next_ = 0;
  bool channelAt_ = true;
  // Last, so that the workers end before what they write goes.
  WorkAhead pool_;
};

}  // namespace ahead
