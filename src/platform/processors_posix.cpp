#include "platform/processors.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

int usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

namespace {

// The threads ready to run on the whole system now, this one among them:
// the fourth field of /proc/loadavg ("running/total"); -1 where it cannot
// be read.
int readyThreads() {
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[128];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return -1;
  text[got] = '\0';
  // Three averages, then the running count before a slash.
  const char* p = text;
  for (int field = 0; field < 3; ++field) {
    while (*p != '\0' && *p != ' ') ++p;
    while (*p == ' ') ++p;
  }
  int ready = 0;
  bool digits = false;
  for (; *p >= '0' && *p <= '9'; ++p, digits = true) ready = ready * 10 + (*p - '0');
  return digits && *p == '/' ? ready : -1;
}

int countFreeProcessors() {
  const int usable = usableProcessors();
  const int ready = readyThreads();
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (ready < 1 || online < usable) return usable;
  // The others' ready threads take the processors outside this process's
  // set first, as the scheduler would spread them.
  const int others = ready - 1;
  return std::clamp(static_cast<int>(online) - others, 1, usable);
}

}  // namespace

int freeProcessors() {
#if defined(VELDRAK_ONE_THREAD)
  constexpr bool kOneThread = true;
#else
  constexpr bool kOneThread = false;
#endif
  static const int free = kOneThread ? 1 : countFreeProcessors();
  return free;
}

// A signal goes to any thread that does not block it. Taken by a worker, a
// key's request is latched while the program's thread sleeps on in a ppoll
// that only its own signals end; under ThreadSanitizer it waits for the
// worker's next library call and is lost when the worker ends first. A new
// thread starts with the mask in force where it is made.
std::thread startSystemThread(std::function<void()> body) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  struct Restore {
    sigset_t mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{old};
  return std::thread(std::move(body));
}

void settleThreadsAndMemory() {
#if defined(__GLIBC__)
  // The workers and movers keep little on their stacks: a few KiB.
  constexpr std::size_t kThreadStack = std::size_t{1} << 20;
  // Larger than any buffer of the run, so that none is mapped on its own.
  constexpr int kHeapBlocks = 32 << 20;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) == 0) {
    if (pthread_attr_setstacksize(&attr, kThreadStack) == 0) pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
  }
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, kHeapBlocks);
  mallopt(M_TRIM_THRESHOLD, 2 * kHeapBlocks);
#endif
}

}  // namespace platform
