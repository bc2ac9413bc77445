// WorkAhead: the workers of one pass, and the jobs it hands them (what they
// may touch: ahead/ahead.hpp).
//
// Jobs are numbered 0, 1, 2, ... in the order they are posted; any worker
// may take the next one posted, and the program's thread, when it needs a
// job's result, takes the next ones no worker has taken yet itself: it never
// waits for a worker to wake up, nor idles while jobs wait; where the job is
// a worker's and under way, it may do that job's work itself rather than
// wait for a worker the scheduler put off (finishUnlessLate). Waits look a
// few microseconds and then sleep (platform/spin_wait.hpp).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/processors.hpp"
#include "platform/spin_wait.hpp"

namespace ahead {

class WorkAhead {
 public:
  /// Computes job `job` on worker `worker` (0 to workers - 1; `workers` for
  /// the program's own thread). Must not throw, raise an error, make a
  /// statement check or touch global state that the program's thread writes.
  using JobFunction = void (*)(void* context, std::uint64_t job, int worker);

  /// The most jobs posted and not yet waited for at one time.
  static constexpr std::size_t kMostPending = 64;

  /// How many of the last jobs posted are told done or not (done()): a job
  /// left to a late worker may stay under way while this many more are
  /// posted, four stretches of the data pass.
  static constexpr std::size_t kJobsKept = 256;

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

  /// As finish, but never waits long for a worker: true once job `job` is
  /// done, the next jobs no worker has taken run here meanwhile; false where
  /// a worker still has it under way when none is left to run, after a short
  /// look (platform::kShortSpin) and a sleep of at most `sleep` (none by
  /// default). Its results may then be read only once done(job), and the
  /// caller does the work itself. A job given up so must be done before a
  /// job kJobsKept after it is posted: finish it then.
  bool finishUnlessLate(std::uint64_t job, std::chrono::microseconds sleep = std::chrono::microseconds(0));

  /// Whether job `job`, one of the last kJobsKept posted, is done; its
  /// results are then visible.
  bool done(std::uint64_t job) const { return isDone(job); }

  /// Gives up every posted job that no worker has taken (they never run)
  /// and waits for those under way: afterwards no worker runs a job until
  /// the next post. Returns the first job given up (posted() when none).
  std::uint64_t drop();

  /// As drop, but leaves the jobs under way to their workers, unwaited for:
  /// those before the job returned are done or still under way (done() says
  /// which), those from it on never run.
  std::uint64_t dropUntaken();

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
  std::atomic<std::uint64_t> done_[kJobsKept] = {};
  std::atomic<bool> stopping_{false};
  platform::Handshake workCame_;  // workers wait here for jobs
  platform::Handshake jobDone_;   // the program's thread waits here for a job
};

}  // namespace ahead
