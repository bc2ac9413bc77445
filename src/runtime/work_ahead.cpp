#include "runtime/work_ahead.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "platform/processors.hpp"
#include "platform/spin_wait.hpp"

namespace runtime {
namespace {

// Waits spin (platform::kBlockSpin) only where every thread of the run has a
// processor of its own: the program's, the workers and the file service's
// two; where they must take turns, a spinning thread only keeps another from
// its work.
constexpr int kOtherThreads = 3;

}  // namespace

int mostWorkers = 4;
std::uint64_t leastBytesForWorkers = kLeastBytesForWorkers;

int workersWorthStarting(std::uint64_t bytes) {
  if (bytes < leastBytesForWorkers) return 0;
  // More workers pay only where each of them, the program's thread and the
  // file service's two have a processor of their own. On two or three
  // processors one worker still pays, the program's thread taking jobs
  // beside it (256 MiB: on 2, 0.16-0.19 s with none, 0.12 s with one; on 3,
  // 0.14-0.23 s and 0.09-0.11 s); on one, every thread only takes turns.
  const int processors = platform::usableProcessors();
  if (processors <= 1) return 0;
  const int wanted = processors > kOtherThreads ? processors - kOtherThreads : 1;
  return std::clamp(wanted, 0, std::max(mostWorkers, 0));
}

int surveyWorkersWorthStarting(std::uint64_t bytes) {
  // Measured on 15 processors, 256 MiB: 4 workers counted in 21.7 ms, 6 in
  // 16.9, 8 in 15.2, 11 in 17.8; with 14 every thread waited for another.
  // On 2 and 3 processors two readers beat one (0.12 s against 0.13 s).
  const int workers = workersWorthStarting(bytes);
  if (workers == 0) return 0;
  return std::clamp(std::max(platform::usableProcessors() / 2, 2), workers, std::max(2 * mostWorkers, workers));
}

WorkAhead::~WorkAhead() { stop(); }

bool WorkAhead::start(int workers, JobFunction function, void* context) {
  stop();
  if (workers <= 0) return false;
  function_ = function;
  context_ = context;
  spin_ = platform::usableProcessors() >= workers + kOtherThreads ? platform::kBlockSpin : std::chrono::microseconds(0);
  stopping_.store(false);
  posted_.store(0);
  taken_.store(0);
  for (auto& d : done_) d.store(0);
  // These are the only threads the program makes for its work, and they
  // compute ahead only (see the header). A thread that cannot be made leaves
  // the work to the program's own thread.
  try {
    threads_.reserve(static_cast<std::size_t>(workers));
    for (int w = 0; w < workers; ++w) threads_.push_back(platform::startWorkerThread([this, w] { workerLoop(w); }));
  } catch (const std::exception&) {
    stop();
    return false;
  }
  return true;
}

void WorkAhead::post(std::uint64_t upTo) {
  const std::uint64_t before = posted_.load(std::memory_order_relaxed);
  posted_.store(upTo, std::memory_order_seq_cst);
  const int asleep = workersAsleep_.load(std::memory_order_seq_cst);
  if (asleep > 0) {
    // One worker woken for each new job, no more: every wake-up costs the
    // thread that makes it a system call.
    { std::lock_guard<std::mutex> lock(mutex_); }
    const std::uint64_t jobs = std::min<std::uint64_t>(upTo - before, static_cast<std::uint64_t>(asleep));
    for (std::uint64_t i = 0; i < jobs; ++i) workCame_.notify_one();
  }
}

bool WorkAhead::isDone(std::uint64_t job) const {
  // Sequentially consistent, as the sleeper's flag: a waiter that says it
  // sleeps and then finds the job not done is sure to be woken.
  return done_[job % kMostPending].load(std::memory_order_seq_cst) == job + 1;
}

void WorkAhead::markDone(std::uint64_t job) {
  done_[job % kMostPending].store(job + 1, std::memory_order_seq_cst);
  if (programAsleep_.load(std::memory_order_seq_cst)) {
    { std::lock_guard<std::mutex> lock(mutex_); }
    jobDone_.notify_one();
  }
}

void WorkAhead::finish(std::uint64_t job) {
  // Until the job is done, the program's thread takes the next job that no
  // worker has taken yet (this one or one after it) and runs it itself: it
  // would only wait otherwise.
  for (;;) {
    if (isDone(job)) return;
    std::uint64_t next = taken_.load(std::memory_order_acquire);
    if (next >= posted_.load(std::memory_order_relaxed)) break;
    if (!taken_.compare_exchange_strong(next, next + 1, std::memory_order_acq_rel)) continue;
    function_(context_, next, workers());
    markDone(next);
  }
  waitFor(job);
}

std::uint64_t WorkAhead::drop() {
  std::uint64_t next = taken_.load(std::memory_order_acquire);
  const std::uint64_t upTo = posted_.load(std::memory_order_relaxed);
  // The jobs from `next` on are claimed here and never run.
  while (next < upTo && !taken_.compare_exchange_weak(next, upTo, std::memory_order_acq_rel)) {}
  for (std::uint64_t job = next; job < upTo; ++job) markDone(job);
  for (std::uint64_t job = upTo > kMostPending ? upTo - kMostPending : 0; job < std::min(next, upTo); ++job)
    if (done_[job % kMostPending].load(std::memory_order_acquire) < job + 1) waitFor(job);
  return std::min(next, upTo);
}

void WorkAhead::waitFor(std::uint64_t job) {
  if (platform::spinFor([&] { return isDone(job); }, spin_)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  programAsleep_.store(true, std::memory_order_seq_cst);
  jobDone_.wait(lock, [&] { return isDone(job); });
  programAsleep_.store(false, std::memory_order_relaxed);
}

void WorkAhead::stop() {
  if (threads_.empty()) return;
  drop();
  stopping_.store(true, std::memory_order_seq_cst);
  { std::lock_guard<std::mutex> lock(mutex_); }
  workCame_.notify_all();
  for (platform::WorkerThread& t : threads_) t.join();
  threads_.clear();
}

void WorkAhead::workerLoop(int worker) {
  for (;;) {
    std::uint64_t job = taken_.load(std::memory_order_relaxed);
    auto available = [&] {
      job = taken_.load(std::memory_order_relaxed);
      return job < posted_.load(std::memory_order_seq_cst) || stopping_.load(std::memory_order_relaxed);
    };
    if (!platform::spinFor(available, spin_)) {
      std::unique_lock<std::mutex> lock(mutex_);
      workersAsleep_.fetch_add(1, std::memory_order_seq_cst);
      workCame_.wait(lock, available);
      workersAsleep_.fetch_sub(1, std::memory_order_relaxed);
    }
    if (stopping_.load(std::memory_order_relaxed) && job >= posted_.load(std::memory_order_seq_cst)) return;
    if (!taken_.compare_exchange_weak(job, job + 1, std::memory_order_acq_rel)) continue;
    function_(context_, job, worker);
    markDone(job);
  }
}

}  // namespace runtime
