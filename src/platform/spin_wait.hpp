// The handshake between threads that look for their work a few
// microseconds before they sleep.
//
// A wait never spins on for long: a spinning thread takes a processor that
// another process (or another thread of the run) could use, and on a busy
// machine it keeps the very thread it waits for from running. A thread that
// waits looks for its work for kShortSpin, which catches a hand-over that is
// just being made, and then sleeps until the other wakes it; the other makes
// the system call for that only when one sleeps. Where the threads of a run
// must take turns on the processors, the waits sleep at once
// (platform/processors.hpp says where). The workers, the block movers and
// the kept threads all wait so.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

/// How long a wait looks for its work before it sleeps: long enough for a
/// hand-over under way on another processor, far shorter than a wake-up.
constexpr auto kShortSpin = std::chrono::microseconds(5);

/// Tells the processor that the thread is spinning.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

/// Spins until `ready()` holds or `time` is over; true when it holds. With
/// a time of 0 it asks once.
template <class Ready>
bool spinFor(Ready ready, std::chrono::microseconds time) {
  if (ready()) return true;
  if (time.count() <= 0) return false;
  const auto until = std::chrono::steady_clock::now() + time;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      relax();
      if (ready()) return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

/// One side of a handshake: threads that wait here for a state another
/// thread sets. A waiter spins first, then says that it sleeps and sleeps;
/// the thread that sets the state wakes it only when one sleeps. The state
/// is stored and loaded sequentially consistent, as the sleepers' count is:
/// a waiter that says it sleeps and then finds the state not yet set is
/// sure to be woken.
class Handshake {
 public:
  /// Waits until `ready()` holds: spins for `spin` (0: not at all), then
  /// sleeps until woken.
  template <class Ready>
  void wait(Ready ready, std::chrono::microseconds spin) {
    if (spinFor(ready, spin)) return;
    std::unique_lock<std::mutex> lock(mutex_);
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    woken_.wait(lock, ready);
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
  }

  /// As wait, but sleeps at most `most`: true when `ready()` holds.
  template <class Ready>
  bool waitAtMost(Ready ready, std::chrono::microseconds spin, std::chrono::microseconds most) {
    if (spinFor(ready, spin)) return true;
    if (most.count() <= 0) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    const bool got = woken_.wait_for(lock, most, ready);
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
    return got;
  }

  /// After the state was set: wakes up to `most` of the waiters that sleep,
  /// and makes no call at all when none sleeps.
  void wake(int most = 1) {
    const int asleep = sleepers_.load(std::memory_order_seq_cst);
    if (asleep <= 0 || most <= 0) return;
    { std::lock_guard<std::mutex> lock(mutex_); }
    for (int i = 0; i < std::min(most, asleep); ++i) woken_.notify_one();
  }

  /// How many waiters sleep now, or are about to: one counted here finds a
  /// state set before this call, or is woken by a wake after it.
  int sleeping() const { return sleepers_.load(std::memory_order_seq_cst); }

  /// After the state was set: wakes every waiter.
  void wakeAll() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    woken_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  std::atomic<int> sleepers_{0};
};

}  // namespace platform
