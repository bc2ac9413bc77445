// Work computed ahead: the threads of a run, what runs where, what they share
// and what each may touch. Open this first for any change to the threads.
//
// The program is one thread of work: everything a user or a file can
// observe (the bytes written, every report and its place, the statement
// checks, a break, a pause) happens on the program's own thread, in file
// order. The other threads only compute ahead, or move bytes that thread
// handed them, and it takes their results in order, checking each before
// it uses it; a result it does not take is simply dropped. So the run is the
// same, byte for byte and report for report, whether the work was computed
// ahead or not, and with no other thread at all.
//
// What runs where:
//   - the program's thread: the driver, every channel call, every statement
//     check, every raise; it also runs jobs itself when it would otherwise
//     wait for them (WorkAhead::finish), and does a late worker's job over
//     rather than wait for it long (WorkAhead::finishUnlessLate): the
//     survey reads the chunk again, the data pass rebuilds it.
//   - workers (WorkAhead, work_ahead.hpp), started for one pass and ended
//     with it: the survey's workers count the lines of chunks
//     (SurveyAhead, survey_ahead.hpp), from the input's buffer or from
//     reads of their own at offsets; the data pass's workers rebuild the
//     lines of chunks into slots (DataAhead, data_ahead.hpp).
//   - block movers, one for each large file (platform/block_mover.hpp):
//     the file service hands a mover a block to read or write while the
//     program works on the one before; a mover may read a block in pieces
//     on helpers of its own.
//   All of them run on threads the platform keeps from one body to the next
//   (platform::startWorkerThread), wait with the handshake that sleeps
//   after a look of a few microseconds (platform/spin_wait.hpp), and are
//   counted against the processors free at the start by one budget
//   (platform::processorBudget, platform::freeProcessors).
//
// What is shared, and who may touch it:
//   - a reading channel's buffer, as a Stretch (below): workers read it and
//     never write it. It stays in place until the channel reads the next
//     block or the line reader takes a line. Before the line reader takes a
//     line from it, the program's thread stops the workers
//     (WorkAhead::drop); at the end of a stretch, where the line reader
//     only reads the line the next block ends, it leaves a late worker at
//     it, and the channel reads no more into that block until the worker is
//     done (runtime::shareBlocks).
//   - a pass's slots and chunk records: a worker writes only those of the
//     job it took, and the program's thread reads them only after
//     WorkAhead::finish of that job; it sets them up only for jobs not yet
//     posted.
//   - the file service: workers call only readAt on a handle the channel
//     gave out for it; movers make their handle's transfers and nothing
//     else. The channel record, the output buffer, the console, the
//     requests latched and every global of the run are the program's
//     thread's alone.
//   A job must not throw, raise a run-time error or make a statement check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/line_batch.hpp"

namespace ahead {

/// The most workers a pass starts (platform::kMostWorkers), and twice that
/// for the survey where it reads the file itself. Tests set 0 to keep every
/// pass on the program's thread alone.
extern int mostWorkers;

/// The processors the passes share out among their threads
/// (platform::processorBudget): those free at the run's start
/// (platform::freeProcessors) while 0. Tests set a count to have the
/// workers of that many processors whatever the machine's load.
extern int processors;

/// The processors the passes share out: `processors`, or while that is 0
/// those free at the run's start.
int processorsForPasses();

/// The fewest bytes left to a pass for which workers are started, and its
/// value for a run: one thread goes through fewer before threads started for
/// them have paid for their start. On a 1 KB table the survey's readers and
/// the data pass's workers took 9 ms of processor time and gave no wall time
/// back; from 128 KiB to 256 KiB they began to gain a little wall time.
/// Tests set 0 to have the workers of the smallest table.
inline constexpr std::uint64_t kLeastBytesForWorkers = std::uint64_t{256} << 10;
extern std::uint64_t leastBytesForWorkers;

/// How many workers are worth starting for a pass over `bytes` bytes of the
/// input (platform::kUnknownSize where the system cannot tell): none for
/// fewer than leastBytesForWorkers; else the processor budget's workers
/// (one on two or three processors, none on one), at most mostWorkers.
int workersWorthStarting(std::uint64_t bytes);

/// How many workers the survey of `bytes` bytes may start where they read
/// the file themselves: the budget's surveyReaders, never fewer than
/// workersWorthStarting (none where that is none).
int surveyWorkersWorthStarting(std::uint64_t bytes);

/// The stretch of a reading channel's buffer that a pass cuts into chunks
/// for its workers: buffer[start, end) of the block `block` read, in
/// `chunks` chunks.
struct Stretch {
  std::uint64_t block = 0;
  const char* buffer = nullptr;
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t chunks = 0;

  /// Whether `in` is still the buffer the stretch was cut from: the same
  /// block, bytes and end (the line reader may have taken lines since).
  bool holds(const runtime::BufferedBytes& in) const {
    return in.block == block && in.buffer == buffer && in.end == end;
  }
};

}  // namespace ahead
