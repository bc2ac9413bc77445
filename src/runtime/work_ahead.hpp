// Worker threads that compute ahead for the one thread of work.
//
// The program is one thread of work: everything a user or a file can
// observe (the bytes written, every report and its place, the statement
// checks, a break, a pause) happens on the program's own thread, in file
// order. The workers only compute ahead, on bytes that thread hands them and
// into memory it set aside for them, and it takes their results in order,
// checking each before it uses it; a result it does not take is simply
// dropped. So the run is the same, byte for byte and report for report,
// whether the work was computed ahead or not, and with no worker at all.
//
// Jobs are numbered 0, 1, 2, ... in the order they are posted; any worker
// may take the next one posted, and the program's thread, when it needs a
// job's result, takes the next ones no worker has taken yet itself: it never
// waits for a worker to wake up, nor idles while jobs wait. Waits spin for
// a short while and then sleep, and a thread wakes another only when that
// one sleeps: a wake-up costs tens of microseconds.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/processors.hpp"

namespace runtime {

/// The most workers a pass starts: 4 (the writes are the limit beyond
/// that), and twice that for the survey where it reads the file itself.
/// Tests set 0 to keep every pass on the program's thread alone.
extern int mostWorkers;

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
/// fewer than leastBytesForWorkers; else three fewer than the processors the
/// process may use (the program's thread and the file service's two keep
/// theirs), one on two or three processors, none on one; at most
/// mostWorkers.
int workersWorthStarting(std::uint64_t bytes);

/// How many workers the survey of `bytes` bytes may start where they read
/// the file themselves: it writes nothing, so its reads are the limit, and
/// more of them pay. Half the processors and at least two, at most twice
/// mostWorkers, and never fewer than workersWorthStarting (none where that
/// is none).
int surveyWorkersWorthStarting(std::uint64_t bytes);

class WorkAhead {
 public:
  /// Computes job `job` on worker `worker` (0 to workers - 1; `workers` for
  /// the program's own thread). Must not throw, raise an error, make a
  /// statement check or touch global state that the program's thread writes.
  using JobFunction = void (*)(void* context, std::uint64_t job, int worker);

  /// The most jobs posted and not yet waited for at one time.
  static constexpr std::size_t kMostPending = 64;

  WorkAhead() = default;
  WorkAhead(const WorkAhead&) = delete;
  WorkAhead& operator=(const WorkAhead&) = delete;
  /// Waits for the jobs under way and ends the workers.
  ~WorkAhead();

  /// Starts `workers` threads that run `function` with `context`. False, and
  /// none running, when no thread could be started (workers <= 0 included);
  /// the caller then does the work itself.
  bool start(int workers, JobFunction function, void* context);

  /// Number of workers running (0 before start and after stop).
  int workers() const { return static_cast<int>(threads_.size()); }

  /// The next job's number.
  std::uint64_t posted() const { return posted_.load(std::memory_order_relaxed); }

  /// Lets the workers take jobs up to (not including) `upTo`; at most
  /// kMostPending beyond the last one waited for.
  void post(std::uint64_t upTo);

  /// Makes sure that job `job` (posted, and every job before it finished or
  /// dropped) is done: while it is not, runs the next job no worker has
  /// taken yet (this one or a later one) on the calling thread, and waits
  /// when there is none. Its results are then visible.
  void finish(std::uint64_t job);

  /// Gives up every posted job that no worker has taken (they never run)
  /// and waits for those under way: afterwards no worker runs a job until
  /// the next post. Returns the first job given up (posted() when none).
  std::uint64_t drop();

  /// Waits for every job posted and ends the workers; safe to call again.
  void stop();

 private:
  void workerLoop(int worker);
  bool isDone(std::uint64_t job) const;
  void waitFor(std::uint64_t job);
  void markDone(std::uint64_t job);

  JobFunction function_ = nullptr;
  std::chrono::microseconds spin_{0};  // how long waits spin before they sleep
  void* context_ = nullptr;
  std::vector<platform::WorkerThread> threads_;
  // Jobs below posted_ may be taken; taken_ is the next one to take. A
  // job's slot in done_ holds its number + 1 once it is done.
  std::atomic<std::uint64_t> posted_{0};
  std::atomic<std::uint64_t> taken_{0};
  std::atomic<std::uint64_t> done_[kMostPending] = {};
  std::atomic<bool> stopping_{false};
  // Sleeping: who sleeps says so first, so that a thread that makes work or
  // finishes a job wakes it only then.
  std::mutex mutex_;
  std::condition_variable workCame_;
  std::condition_variable jobDone_;
  std::atomic<int> workersAsleep_{0};
  std::atomic<bool> programAsleep_{false};
};

}  // namespace runtime
