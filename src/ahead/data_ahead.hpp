// The data pass's lines rebuilt ahead on worker threads.
//
// The input channel's buffer is cut into chunks; workers rebuild the lines
// that start in a chunk into memory of the chunk's own (a slot), each with
// its CR LF, and the program's thread stores them in file order through the
// output channel, in runs that end where the data pass's own runs end (after
// the line that reaches the output's block): each run is copied to the
// output's lineRoom, and the data pass stores it as it stores its own.
// Before it uses a chunk it checks that its first line starts where the line
// after the chunk before starts, and rebuilds the chunk itself from there
// when it does not, or when the chunk's worker is still at it (the
// scheduler put it off): the program's thread never waits for a late
// worker, and that worker's slot is left to it until its job is done. Nor
// does it wait at the end of a stretch: the channel reads no more into a
// block a late worker still reads (runtime::shareBlocks). The lines the
// chunks leave (across a read, with a NUL or a byte 26, too long for the
// wide walk) go to the data pass's own line reader and walk. So the bytes
// written, every report and its place, and the statement checks between
// the runs are those of the data pass without workers: the workers only
// compute ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "ahead/ahead.hpp"
#include "ahead/work_ahead.hpp"
#include "fields/field_walker.hpp"

namespace ahead {

class DataAhead {
 public:
  /// Rebuilds dropping field `drop` with `workers` worker threads, in chunks
  /// of `chunkBytes` bytes. All its memory is taken here; when there is no
  /// room for it, no thread could be started, no worker is asked for, or the
  /// processor has no wide walk, active() is false and the data pass
  /// rebuilds every line on its own thread, with the same bytes.
  DataAhead(int workers, std::size_t chunkBytes, std::int64_t drop);
  DataAhead(const DataAhead&) = delete;
  DataAhead& operator=(const DataAhead&) = delete;
  /// Gives up the work ahead and ends the workers: before the input is
  /// closed, and on every end of the run that unwinds through the pass.
  ~DataAhead();

  bool active() const { return pool_.workers() > 0; }

  /// Puts at writing channel `output`'s lineRoom, as one run for the data
  /// pass to store (commitLinesAt), the next lines of reading channel
  /// `input` rebuilt: at most `most` of them, and none after the one that
  /// reaches the output's lineBudget. The input moves on past them. Returns
  /// how many and their bytes; no line when the next one is for the line
  /// reader, which may then read it: no worker reads the input's buffer any
  /// more. Raises only as lineRoom.
  fields::BatchRebuilt buildRun(int input, int output, std::uint64_t most);

 private:
  // Chunks under way at once. Four workers and the program's thread keep
  // 16 going; with 8, the program's thread found its next chunk not yet
  // taken and rebuilt most of them itself while the workers slept (256 MiB:
  // 0.066 s against 0.054 s; 11-byte lines 0.124 s against 0.100 s).
  static constexpr std::size_t kSlots = 16;
  static constexpr std::size_t kSpares = 4;        // slots that stand in for those of late workers
  static constexpr std::size_t kSlotLines = 4096;  // lines a slot holds at most
  static constexpr std::size_t kBatchLines = 256;  // lines a walk classifies at once
  static constexpr std::size_t kMostQuiet = 16;    // hand-outs the workers sit out at most

  // A chunk of `stretch` and what was rebuilt of it: lines from `start` on
  // (kStartUnknown until done), `lines` of them, their bytes in `out` with
  // each one's end in `ends`, and where the line after them starts. Its
  // state: nothing rebuilt (to be rebuilt by the program's thread), handed
  // to the workers as job `job`, or rebuilt.
  enum class State { none, posted, rebuilt };
  struct Slot {
    Stretch stretch;
    std::size_t from = 0;
    std::size_t to = 0;
    std::uint64_t job = 0;
    State state = State::none;
    std::size_t start = 0;
    std::size_t lines = 0;
    std::size_t next = 0;
    char* out = nullptr;
    std::uint32_t* ends = nullptr;
  };
  // A thread's walk and the lines of its batch; the last is the program's.
  struct Walker {
    explicit Walker(std::int64_t drop);
    fields::DataWalk walk;
    std::string_view batch[kBatchLines];
  };

  static void rebuildChunk(void* context, std::uint64_t job, int worker);
  void rebuild(Slot& slot, std::size_t start, Walker& walker) const;
  // Whether no worker reads the bytes of block `block` any more
  // (runtime::BlockReaders).
  static bool blockDone(void* context, std::uint64_t block, bool wait);
  // Whether a worker has the slot's chunk under way.
  bool busy(const Slot& slot) const { return slot.state == State::posted && !pool_.done(slot.job); }
  void startStretch(const runtime::BufferedBytes& in);
  void postChunks();
  void stopWorkers();
  void countStop();
  // Where the chunk being stored is a late worker's: its slot becomes a
  // spare, and a free spare takes its place, to be rebuilt here. False,
  // and nothing changed, when no spare is free.
  void passChunk();
  bool standIn(std::size_t chunk);
  Slot& slotOf(std::size_t chunk) { return slots_[ring_[chunk % kSlots]]; }

  std::size_t chunkBytes_;
  std::size_t outBytes_ = 0;  // a slot's room for rebuilt bytes
  std::vector<std::unique_ptr<Walker>> walkers_;
  std::unique_ptr<char[]> out_;
  std::unique_ptr<std::uint32_t[]> ends_;
  // The slots: chunk c's is slots_[ring_[c % kSlots]]; the others are
  // spares, free or still a late worker's (posted, its job not done).
  Slot slots_[kSlots + kSpares];
  std::size_t ring_[kSlots] = {};
  std::size_t spares_[kSpares] = {};
  std::size_t jobSlot_[WorkAhead::kJobsKept] = {};
  // The stretch of the input's buffer being rebuilt: its chunks 0 to
  // chunks - 1; nextToStore_ is the chunk being stored, of whose lines
  // `stored_` are; nextToPost_ the next chunk to hand to the workers.
  Stretch stretch_;
  std::size_t nextToStore_ = 0;
  std::size_t nextToPost_ = 0;
  std::size_t stored_ = 0;
  // Where the first line not stored starts: the input's position, but for
  // the lines already stored of a chunk being stored.
  std::size_t cursor_ = 0;
  // Where the line reader comes next after every chunk or two (lines too
  // long for the wide walk, a NUL in each), handing chunks out costs a
  // wake-up and a wait for the workers' jobs each time, for next to no
  // lines: the workers then sit out the next `quiet_` hand-outs (each stop
  // of the workers counts one), twice as many after each such one, at most
  // kMostQuiet, and the chunks are rebuilt here.
  std::size_t storedSinceStop_ = 0;
  bool postedSinceStop_ = false;
  std::size_t quiet_ = 0;
  std::size_t backoff_ = 0;
  // The input channel, once it shares its blocks with the workers.
  int input_ = 0;
  runtime::BlockReaders readers_;
  // Last, so that the workers end before what they use goes.
  WorkAhead pool_;
};

}  // namespace ahead
