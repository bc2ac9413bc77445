// The processors this process may run on: how many worker threads are worth
// starting beside the program's own thread, and how they are started.
#pragma once

#include <algorithm>
#include <functional>
#include <thread>
#include <utility>

namespace platform {

/// How many processors the system lets this process run on now (its
/// affinity, where the system has one); at least 1. A process started on one
/// processor (taskset -c 0, a container limited to one) gets 1.
int usableProcessors();

/// How many of the usable processors were free when the process first
/// asked: usableProcessors() less the threads of other processes that were
/// ready to run on them then, at least 1. A run on a busy machine starts
/// fewer threads, or none: a thread that must wait for a processor holds up
/// the one that waits for its work. Where the system cannot tell, the
/// usable processors; 1 in a build for one thread (VELDRAK_ONE_THREAD).
/// Asked once; the same answer after.
int freeProcessors();

/// The most workers a pass starts: the writes are the limit beyond 4.
constexpr int kMostWorkers = 4;
/// The most pieces a block mover reads a block in at once.
constexpr int kMostReadPieces = 4;

/// How the processors are shared out among the run's threads: the
/// program's own, the file service's two block movers, the workers a pass
/// starts and the helpers that read a block in pieces.
struct ProcessorBudget {
  /// The threads that keep a processor each before a worker gets one: the
  /// program's and the two movers.
  static constexpr int kThreadsBesideWorkers = 3;

  int processors = 1;
  /// A pass's workers: three fewer than the processors, one on two or three,
  /// none on one.
  int workers = 0;
  /// The survey's workers where they read the file themselves.
  int surveyReaders = 0;
  /// Into how many pieces a mover cuts a block it reads.
  int readPieces = 1;
  /// Whether the waits of the program, the movers and the kept threads spin
  /// before they sleep: where each of them has a processor.
  bool moversSpin = false;

  /// Whether the waits of a pass with `started` workers spin: where each of
  /// them has a processor too.
  bool workersSpin(int started) const { return processors >= started + kThreadsBesideWorkers; }
};

/// The budget for `processors` usable processors (usableProcessors()) and
/// at most `mostWorkers` workers a pass, the one place that shares them out.
/// More workers pay only where each of them, the program's thread and the
/// movers have a processor of their own; on two or three processors one
/// worker still pays, the program's thread taking jobs beside it (256 MiB:
/// on 2, 0.16-0.19 s with none, 0.12 s with one; on 3, 0.14-0.23 s and
/// 0.09-0.11 s); on one, every thread only takes turns. The survey reading
/// the file itself writes nothing, so its reads are the limit and more
/// workers pay (15 processors, 256 MiB: 4 workers counted in 21.7 ms, 6 in
/// 16.9, 8 in 15.2, 11 in 17.8; with 14 every thread waited for another; on
/// 2 and 3 processors two readers beat one, 0.12 s against 0.13 s): half
/// the processors and at least two, at most twice mostWorkers, never fewer
/// than the workers. A block is read in one more piece for each processor
/// left beside the program, the most workers and both movers (a GiB's
/// survey, bound by its reads, took 0.100 s in 2 pieces, 0.084 s in 3 and
/// 0.075 s in 4; the data pass, bound by its writes, the same).
constexpr ProcessorBudget processorBudget(int processors, int mostWorkers = kMostWorkers) {
  constexpr int kBeside = ProcessorBudget::kThreadsBesideWorkers;
  ProcessorBudget b;
  b.processors = std::max(processors, 1);
  if (b.processors > 1) {
    const int wanted = b.processors > kBeside ? b.processors - kBeside : 1;
    b.workers = std::clamp(wanted, 0, std::max(mostWorkers, 0));
  }
  if (b.workers > 0)
    b.surveyReaders = std::clamp(std::max(b.processors / 2, 2), b.workers, std::max(2 * mostWorkers, b.workers));
  b.readPieces = std::clamp(b.processors - (kBeside + kMostWorkers) + 1, 1, kMostReadPieces);
  b.moversSpin = b.processors >= kBeside;
  return b;
}

/// A thread that startWorkerThread started: join waits until its body has
/// returned, and everything the body did is then seen. The thread itself
/// goes back to the threads kept for later starts.
class WorkerThread {
 public:
  struct Seat;
  WorkerThread() = default;
  WorkerThread(WorkerThread&& other) noexcept : seat_(std::exchange(other.seat_, nullptr)) {}
  /// A body this one had not joined yet is joined when `other` goes.
  WorkerThread& operator=(WorkerThread&& other) noexcept {
    std::swap(seat_, other.seat_);
    return *this;
  }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  /// Joins a body not yet joined.
  ~WorkerThread() {
    if (joinable()) join();
  }

  /// Whether a body was started and not yet joined.
  bool joinable() const { return seat_ != nullptr; }
  void join();

 private:
  friend WorkerThread startWorkerThread(std::function<void()> body);
  explicit WorkerThread(Seat* seat) : seat_(seat) {}
  Seat* seat_ = nullptr;
};

/// Runs `body` on a thread beside the program's own (a worker, or a file's
/// block mover): one that ended an earlier body and waits for the next, or
/// a new one; throws std::system_error as std::thread does when a new one
/// is needed and cannot be had. A thread that has ended its body sleeps
/// until the next one comes (after a short look, kShortSpin), so that a run
/// takes no processor from others between its passes. On POSIX the threads
/// take no signal: the run's requests all go to the program's own thread,
/// where the pause and the key prompt wait for them with the signals
/// blocked in between.
WorkerThread startWorkerThread(std::function<void()> body);

/// The system's own start of a thread, for startWorkerThread only, which
/// keeps it; throws std::system_error as std::thread does.
std::thread startSystemThread(std::function<void()> body);

/// Settles, before the run's first thread and first large allocation, how
/// the process starts threads and takes memory. Each pass starts threads and
/// takes buffers of its own and gives them back at its end; where a page the
/// process touches for the first time costs microseconds (a virtual machine
/// that hands freed memory back to its host), the next pass should find them
/// again. With the GNU C library: thread stacks of 1 MiB, which it keeps for
/// the next thread (it keeps 40 MiB of them, four of the usual 8 MiB); one
/// heap for every thread, where each thread made one of its own as it ended;
/// and large blocks taken from that heap and kept there when freed, not
/// mapped and unmapped each time. Elsewhere it does nothing.
void settleThreadsAndMemory();

}  // namespace platform
