// The console device on Windows. Standard output is the console when the
// console answers for its mode; its size is that of the visible window, so a
// screen buffer taller than the window keeps its scrollback above the run.
#include "platform/console.hpp"

#include <algorithm>

#include "platform/console_win32.hpp"

namespace platform {
namespace {

bool isConsoleHandle(HANDLE handle) {
  DWORD mode = 0;
  // The type of the handle says "character device" for NUL as well; only
  // the console answers for its mode.
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

// Opened once for the run; nullptr when the process has no console.
HANDLE openConsole(const wchar_t* name) {
  HANDLE handle = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

HANDLE gConout = INVALID_HANDLE_VALUE;  // not opened yet
HANDLE gConin = INVALID_HANDLE_VALUE;

}  // namespace

HANDLE consoleScreen() {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  return isConsoleHandle(out) ? out : nullptr;
}

HANDLE anyConsoleScreen() {
  if (HANDLE out = consoleScreen()) return out;
  if (gConout == INVALID_HANDLE_VALUE) gConout = openConsole(L"CONOUT$");
  return gConout;
}

HANDLE consoleInput() {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  if (isConsoleHandle(in)) return in;
  if (gConin == INVALID_HANDLE_VALUE) gConin = openConsole(L"CONIN$");
  return gConin;
}

std::wstring widen(std::string_view utf8) {
  std::wstring wide;
  if (utf8.empty()) return wide;
  const int size = static_cast<int>(utf8.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (n <= 0) return wide;
  wide.resize(static_cast<std::size_t>(n));
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
  return wide;
}

bool isConsole(int descriptor) {
  return isConsoleHandle(::GetStdHandle(descriptor == 0 ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE));
}

ScreenSize screenSize() {
  ScreenSize size;
  CONSOLE_SCREEN_BUFFER_INFO info;
  HANDLE screen = anyConsoleScreen();
  if (screen != nullptr && ::GetConsoleScreenBufferInfo(screen, &info) != 0) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (columns > 0 && rows > 0) {
      size.columns = columns;
      size.rows = rows;
    }
  }
  return size;
}

void writeOut(std::string_view bytes) {
  if (HANDLE screen = consoleScreen()) {
    // On the console the bytes are glyphs already (UTF-8, see terminalIsUtf8).
    std::wstring wide = widen(bytes);
    std::size_t done = 0;
    while (done < wide.size()) {
      DWORD n = 0;
      const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 16384));
      if (::WriteConsoleW(screen, wide.data() + done, ask, &n, nullptr) == 0 || n == 0) return;
      done += n;
    }
    return;
  }
  // Redirected: the bytes unchanged, with no text mode of the C library in
  // between. A pipe whose reader has gone refuses them; they are dropped.
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    if (::WriteFile(out, bytes.data() + done, ask, &n, nullptr) == 0 || n == 0) return;
    done += n;
  }
}

// The console is drawn through its wide-character functions, so every glyph
// the screen model hands over can be shown, whatever the code pages.
bool terminalIsUtf8() { return true; }

UserCodePage userCodePage() {
  UserCodePage page;
  UINT cp = ::GetConsoleOutputCP();
  if (cp == 0) cp = ::GetOEMCP();  // no console
  page.utf8 = cp == CP_UTF8;
  if (page.utf8) return page;
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    wchar_t wide = 0;
    // A lead byte of a double-byte code page is no character on its own.
    if (::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, &byte, 1, &wide, 1) == 1)
      page.characters[static_cast<std::size_t>(b)] = wide;
  }
  return page;
}

}  // namespace platform
