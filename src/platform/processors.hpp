// The processors this process may run on: how many worker threads are worth
// starting beside the program's own thread, and how they are started.
#pragma once

#include <functional>
#include <thread>
#include <utility>

namespace platform {

/// How many processors the system lets this process run on now (its
/// affinity, where the system has one); at least 1. A process started on one
/// processor (taskset -c 0, a container limited to one) gets 1.
int usableProcessors();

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
/// is needed and cannot be had. A thread that has ended its body looks for
/// the next one a short while before it sleeps: a pass's threads end
/// shortly before the next pass starts its own, and on this kind of machine
/// a new thread, or one woken from sleep, often waited a millisecond for a
/// processor. On POSIX the threads take no signal: the run's requests all
/// go to the program's own thread, where the pause and the key prompt wait
/// for them with the signals blocked in between.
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
