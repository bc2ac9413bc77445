// STAND-IN until the Windows console lands: stream mode only. Standard
// output is never taken for the console, so every run writes plain bytes
// to it (WriteFile, unchanged) and no key prompt is shown.
#include "platform/console.hpp"

#include <windows.h>

namespace platform {

bool isConsole(int) { return false; }

ScreenSize screenSize() { return {}; }

void writeOut(std::string_view bytes) {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  while (!bytes.empty()) {
    DWORD n = 0;
    if (!::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) || n == 0) return;
    bytes.remove_prefix(n);
  }
}

bool terminalIsUtf8() { return false; }

}  // namespace platform
