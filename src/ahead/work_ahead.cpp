#include "ahead/work_ahead.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "ahead/ahead.hpp"
#include "platform/processors.hpp"

namespace ahead {

WorkAhead::~WorkAhead() { stop(); }

bool WorkAhead::start(int workers, JobFunction function, void* context) {
  stop();
  if (workers <= 0) return false;
  function_ = function;
  context_ = context;
  spin_ = platform::processorBudget(processorsForPasses()).workersSpin(workers) ? platform::kShortSpin
                                                                                : std::chrono::microseconds(0);
  stopping_.store(false);
  posted_.store(0);
  taken_.store(0);
  for (auto& d : done_) d.store(0);
  // These are the only threads the program makes for its work, and they
  // compute ahead only (see ahead/ahead.hpp). A thread that cannot be made leaves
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
  posted_.store(upTo, std::memory_order_seq_cst);
  // A wake-up costs the thread that makes it a system call of tens of
  // microseconds, so the program's thread wakes one worker, and only when
  // every one sleeps: a worker still awake takes the new jobs before it
  // sleeps, and each worker that takes a job wakes the next while jobs are
  // left (workerLoop).
  if (workCame_.sleeping() >= workers()) workCame_.wake(1);
}

bool WorkAhead::isDone(std::uint64_t job) const {
  // Sequentially consistent, as the sleeper's flag: a waiter that says it
  // sleeps and then finds the job not done is sure to be woken.
  return done_[job % kJobsKept].load(std::memory_order_seq_cst) == job + 1;
}

void WorkAhead::markDone(std::uint64_t job) {
  done_[job % kJobsKept].store(job + 1, std::memory_order_seq_cst);
  jobDone_.wake();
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

bool WorkAhead::finishUnlessLate(std::uint64_t job, std::chrono::microseconds sleep) {
  // As finish, the program's thread runs the jobs no worker has taken yet,
  // this one or later ones, while this one is not done: a later one's work
  // is not lost, where doing this one's again would be. It gives up only
  // when none is left.
  for (;;) {
    if (isDone(job)) return true;
    std::uint64_t next = taken_.load(std::memory_order_acquire);
    if (next >= posted_.load(std::memory_order_relaxed)) break;
    if (!taken_.compare_exchange_strong(next, next + 1, std::memory_order_acq_rel)) continue;
    function_(context_, next, workers());
    markDone(next);
  }
  return jobDone_.waitAtMost([&] { return isDone(job); }, spin_, sleep);
}

std::uint64_t WorkAhead::dropUntaken() {
  std::uint64_t next = taken_.load(std::memory_order_acquire);
  const std::uint64_t upTo = posted_.load(std::memory_order_relaxed);
  // The jobs from `next` on are claimed here and never run.
  while (next < upTo && !taken_.compare_exchange_weak(next, upTo, std::memory_order_acq_rel)) {}
  for (std::uint64_t job = next; job < upTo; ++job) markDone(job);
  return std::min(next, upTo);
}

std::uint64_t WorkAhead::drop() {
  const std::uint64_t upTo = posted_.load(std::memory_order_relaxed);
  const std::uint64_t firstDropped = dropUntaken();
  for (std::uint64_t job = upTo > kJobsKept ? upTo - kJobsKept : 0; job < firstDropped; ++job)
    if (done_[job % kJobsKept].load(std::memory_order_acquire) < job + 1) waitFor(job);
  return firstDropped;
}

void WorkAhead::waitFor(std::uint64_t job) {
  jobDone_.wait([&] { return isDone(job); }, spin_);
}

void WorkAhead::stop() {
  if (threads_.empty()) return;
  drop();
  stopping_.store(true, std::memory_order_seq_cst);
  workCame_.wakeAll();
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
    workCame_.wait(available, spin_);
    if (stopping_.load(std::memory_order_relaxed) && job >= posted_.load(std::memory_order_seq_cst)) return;
    if (!taken_.compare_exchange_weak(job, job + 1, std::memory_order_acq_rel)) continue;
    if (job + 1 < posted_.load(std::memory_order_seq_cst)) workCame_.wake(1);
    function_(context_, job, worker);
    markDone(job);
  }
}

}  // namespace ahead
