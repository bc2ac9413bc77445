// Shared by every system: the threads startWorkerThread keeps for the bodies
// that come later.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/processors.hpp"
#include "platform/spin_wait.hpp"

namespace platform {

namespace {

// How long a thread that has ended its body looks for the next one before
// it sleeps: longer than the step from one pass to the next, in which the
// program's thread closes and opens the files and reads the first block
// (from the survey's end to the first write, 1.7 to 2.0 ms on a table of
// 256 MiB). Only where the movers' own waits spin.
constexpr auto kParkSpin = std::chrono::microseconds(3000);

std::chrono::microseconds spinWhereItPays(std::chrono::microseconds time) {
  static const bool pays = processorBudget(usableProcessors()).moversSpin;
  return pays ? time : std::chrono::microseconds(0);
}

}  // namespace

// One kept thread: the body it runs, and where it stands.
struct WorkerThread::Seat {
  enum State { idle, asked, done };
  std::function<void()> body;
  std::atomic<int> state{idle};
  Handshake bodyCame;   // the seat's thread waits here
  Handshake bodyEnded;  // the joiner waits here
};

namespace {

using Seat = WorkerThread::Seat;

// Every seat made lives as long as the process, held by its thread.
struct Seats {
  std::mutex mutex;
  std::size_t made = 0;
  std::vector<Seat*> free;  // those whose thread waits for a body
};

Seats& seats() {
  // Never destroyed: the seats' threads wait on to the process's end.
  static Seats* kept = new Seats;
  return *kept;
}

void await(Seat& seat, int state, std::chrono::microseconds spin, Handshake& handshake) {
  handshake.wait([&] { return seat.state.load(std::memory_order_seq_cst) == state; }, spin);
}

void hand(Seat& seat, int state, Handshake& handshake) {
  seat.state.store(state, std::memory_order_seq_cst);
  handshake.wake();
}

// Looks for the next body for kParkSpin, giving the processor up at each
// look: a kept thread may share its processor with the program's thread,
// which must never wait for it.
bool parkedUntilAsked(Seat& seat) {
  const auto spin = spinWhereItPays(kParkSpin);
  if (spin.count() <= 0) return false;
  const auto until = std::chrono::steady_clock::now() + spin;
  for (;;) {
    if (seat.state.load(std::memory_order_seq_cst) == Seat::asked) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
}

void seatLoop(Seat* seat) {
  for (;;) {
    if (!parkedUntilAsked(*seat)) await(*seat, Seat::asked, std::chrono::microseconds(0), seat->bodyCame);
    seat->body();
    seat->body = nullptr;
    hand(*seat, Seat::done, seat->bodyEnded);
  }
}

}  // namespace

WorkerThread startWorkerThread(std::function<void()> body) {
  Seats& kept = seats();
  Seat* seat = nullptr;
  {
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (!kept.free.empty()) {
      seat = kept.free.back();
      kept.free.pop_back();
    } else {
      // Room in the free list for every seat made, so that join never
      // allocates; a seat whose thread then fails to start only leaves more.
      kept.free.reserve(kept.made + 1);
      ++kept.made;
    }
  }
  if (seat == nullptr) {
    auto fresh = std::make_unique<Seat>();
    std::thread thread = startSystemThread([s = fresh.get()] { seatLoop(s); });
    thread.detach();
    seat = fresh.release();
  }
  seat->body = std::move(body);
  hand(*seat, Seat::asked, seat->bodyCame);
  return WorkerThread(seat);
}

void WorkerThread::join() {
  await(*seat_, Seat::done, spinWhereItPays(kBlockSpin), seat_->bodyEnded);
  seat_->state.store(Seat::idle, std::memory_order_relaxed);
  Seats& kept = seats();
  std::lock_guard<std::mutex> lock(kept.mutex);
  kept.free.push_back(seat_);  // room was made when the seat was
  seat_ = nullptr;
}

}  // namespace platform
