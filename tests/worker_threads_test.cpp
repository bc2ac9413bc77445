// The threads that run the workers' and the movers' bodies: a thread that
// has ended a body runs the next one, join waits until the body has
// returned (and what it wrote is seen), and bodies started together each
// have a thread of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/processors.hpp"

namespace {

TEST(WorkerThreads, AThreadThatEndedItsBodyRunsTheNextOnceJoined) {
  std::thread::id first, second;
  int written = 0;  // plain memory: join must make the body's writes seen
  platform::WorkerThread a = platform::startWorkerThread([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    first = std::this_thread::get_id();
    written = 1;
  });
  a.join();
  EXPECT_FALSE(a.joinable());
  EXPECT_EQ(written, 1);
  platform::WorkerThread b = platform::startWorkerThread([&] {
    second = std::this_thread::get_id();
    written = 2;
  });
  b.join();
  EXPECT_EQ(written, 2);
  EXPECT_EQ(first, second);
  EXPECT_NE(first, std::this_thread::get_id());
}

TEST(WorkerThreads, BodiesStartedTogetherRunTogether) {
  // Each body waits for all the others to have started: two on one thread
  // would wait for ever. Twice, so that the second round runs on the
  // threads the first one ended on.
  constexpr int kBodies = 6;
  for (int round = 0; round < 2; ++round) {
    std::atomic<int> started{0};
    std::vector<platform::WorkerThread> threads;
    for (int i = 0; i < kBodies; ++i) {
      threads.push_back(platform::startWorkerThread([&] {
        started.fetch_add(1);
        while (started.load() < kBodies) std::this_thread::yield();
      }));
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(started.load(), kBodies);
  }
}

}  // namespace
