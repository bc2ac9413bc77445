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

std::thread startWorkerThread(std::function<void()> body) { return std::thread(std::move(body)); }

}  // namespace platform
