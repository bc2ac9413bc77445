#include "platform/processors.hpp"

#include <windows.h>

#include <bit>
#include <utility>

namespace platform {

int usableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 1;
  const int count = std::popcount(static_cast<unsigned long long>(process));
  return count > 0 ? count : 1;
}

// The system gives no count of the threads ready to run without sampling
// it over a while: the usable processors.
int freeProcessors() {
#if defined(VELDRAK_ONE_THREAD)
  return 1;
#else
  return usableProcessors();
#endif
}

std::thread startSystemThread(std::function<void()> body) { return std::thread(std::move(body)); }

// Nothing to settle here: threads start with the stack the program's image
// asks for (1 MiB), and the system's heap takes no such settings.
void settleThreadsAndMemory() {}

}  // namespace platform
