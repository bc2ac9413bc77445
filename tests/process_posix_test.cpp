// The command line as POSIX hands it over: separate arguments, joined; and
// the signals that carry the run's keys, which only the program's own thread
// takes.
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "ahead/work_ahead.hpp"

namespace {

TEST(CommandLineTailTest, JoinsTheArgumentsAfterTheNameBySingleBlanks) {
  struct Case {
    std::vector<std::string> argv;
    const char* line;
  };
  const std::vector<Case> cases = {
      {{"veldrak"}, ""},
      {{}, ""},
      {{"veldrak", "price"}, "price"},
      {{"veldrak", "unit", "price"}, "unit price"},
      {{"veldrak", "", "", "x"}, "  x"},
      {{"veldrak", " a ", "b"}, " a  b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> copies = c.argv;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(platform::commandLineTail(static_cast<int>(copies.size()), argv.data()), c.line);
  }
}

volatile std::sig_atomic_t gTaken = 0;
extern "C" void noteTaken(int) { gTaken = 1; }

// The pause and the key prompt block the key signals, look for a latched
// request, and sleep with them unblocked: a key pressed in between has to
// wait for that sleep. The survey's workers once took such a signal
// themselves, and under ThreadSanitizer a worker that ended next lost it.
TEST(KeySignals, WaitForTheProgramsThreadWhileWorkersRun) {
  struct sigaction taking {
  }, saved{};
  taking.sa_handler = noteTaken;
  sigemptyset(&taking.sa_mask);
  ASSERT_EQ(::sigaction(SIGQUIT, &taking, &saved), 0);
  gTaken = 0;
  {
    ahead::WorkAhead pool;
    ASSERT_TRUE(pool.start(
        3, [](void*, std::uint64_t, int) {}, nullptr));
    pool.post(30);
    for (std::uint64_t job = 0; job < 30; ++job) pool.finish(job);
    sigset_t key, before;
    sigemptyset(&key);
    sigaddset(&key, SIGQUIT);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &key, &before), 0);
    ::kill(::getpid(), SIGQUIT);
    // A thread that takes it does so at once; it stays pending a while.
    for (int i = 0; i < 20; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      sigset_t pending;
      sigpending(&pending);
      ASSERT_TRUE(sigismember(&pending, SIGQUIT)) << "a worker took the signal";
    }
    EXPECT_EQ(gTaken, 0);
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (gTaken == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(gTaken, 1) << "the program's thread did not get it once it let it in";
  ::sigaction(SIGQUIT, &saved, nullptr);
}

}  // namespace
