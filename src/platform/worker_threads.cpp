// Shared by every system: the threads startWorkerThread keeps for the bodies
// that come later.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/processors.hpp"
#include "platform/spin_wait.hpp"

namespace platform {

namespace {

std::chrono::microseconds spinWhereItPays(std::chrono::microseconds time) {
  static const bool pays = processorBudget(freeProcessors()).moversSpin;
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

void seatLoop(Seat* seat) {
  for (;;) {
    // A kept thread sleeps until its next body: it may share its processor
    // with the program's thread, which must never wait for it.
    await(*seat, Seat::asked, spinWhereItPays(kShortSpin), seat->bodyCame);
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
  await(*seat_, Seat::done, spinWhereItPays(kShortSpin), seat_->bodyEnded);
  seat_->state.store(Seat::idle, std::memory_order_relaxed);
  Seats& kept = seats();
  std::lock_guard<std::mutex> lock(kept.mutex);
  kept.free.push_back(seat_);  // room was made when the seat was
  seat_ = nullptr;
}

}  // namespace platform
