// The process's surroundings on Windows.
//
// Windows hands a program its command line as one text; the tail is what
// follows the program's name there, converted to bytes in the code page the
// user types in (the console's input code page), as the old system handed
// it over. The console's control events stand for the signals of POSIX:
// Ctrl+Break breaks, and closing the console, logging off or shutting down
// ends the run as a break does; the handler waits, within the time the
// system grants, until the run has closed its files.
#include "platform/process.hpp"

#include <windows.h>

#include <csignal>
#include <cwchar>
#include <string>

#include "platform/keyboard.hpp"

namespace platform {

std::atomic<int> keyRequests{0};

namespace {

// The code page in which the user's text reaches the program.
UINT userCodePage() {
  UINT page = ::GetConsoleCP();
  return page != 0 ? page : ::GetOEMCP();
}

std::string toCodePage(const wchar_t* text, std::size_t length, UINT page) {
  if (length == 0) return {};
  const int size = static_cast<int>(length);
  int n = ::WideCharToMultiByte(page, 0, text, size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string bytes(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(page, 0, text, size, bytes.data(), n, nullptr, nullptr);
  return bytes;
}

// The program's name as the command line has it: up to the closing quote
// when it starts with one, else up to the first blank or tab.
const wchar_t* afterProgramName(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
    return line;
  }
  while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  return line;
}

// What the run took over, and what it gives back.
bool gTaken = false;
UINT gErrorModeBefore = 0;
LPTOP_LEVEL_EXCEPTION_FILTER gFilterBefore = nullptr;
using SignalHandler = void (*)(int);
SignalHandler gAbortBefore = SIG_DFL;
// Set when the run has given everything back: an end event from the system
// waits for it before the process is ended.
HANDLE gRunOver = nullptr;

// How long an end event waits for the run: the system ends the process
// itself about five seconds after a console close.
constexpr DWORD kEndWait = 4500;

BOOL WINAPI onControlEvent(DWORD event) {
  switch (event) {
    case CTRL_BREAK_EVENT:
      latchKeyRequests(kBreakRequest);
      return TRUE;
    case CTRL_C_EVENT:
      // Ctrl+C is an ordinary key for the run; when the system still makes
      // an event of it, the event is dropped.
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      latchKeyRequests(kEndRequest);
      if (gRunOver != nullptr) ::WaitForSingleObject(gRunOver, kEndWait);
      return TRUE;
    default:
      return FALSE;
  }
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) {
  giveTerminalBackNow();
  return gFilterBefore != nullptr ? gFilterBefore(info) : EXCEPTION_CONTINUE_SEARCH;
}

extern "C" void onAbort(int signal) {
  giveTerminalBackNow();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

std::string commandLineTail(int, char**) {
  const wchar_t* tail = afterProgramName(::GetCommandLineW());
  return toCodePage(tail, std::wcslen(tail), userCodePage());
}

std::vector<std::string_view> environmentStrings() {
  // Converted once, in the code page of what the user types.
  static std::vector<std::string> strings = [] {
    std::vector<std::string> all;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (block == nullptr) return all;
    const UINT page = userCodePage();
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1)
      all.push_back(toCodePage(entry, std::wcslen(entry), page));
    ::FreeEnvironmentStringsW(block);
    return all;
  }();
  return {strings.begin(), strings.end()};
}

LocalTime localTime() {
  SYSTEMTIME now {};
  ::GetLocalTime(&now);
  LocalTime t;
  t.year = now.wYear;
  t.month = now.wMonth;
  t.day = now.wDay;
  t.hour = now.wHour;
  t.minute = now.wMinute;
  t.second = now.wSecond;
  t.hundredths = now.wMilliseconds / 10;
  return t;
}

std::uint16_t codeArea() {
  auto address = reinterpret_cast<std::uintptr_t>(&codeArea);
  return static_cast<std::uint16_t>(address >> 12);
}

void takeSignals() {
  if (gTaken) return;
  gTaken = true;
  if (gRunOver == nullptr) gRunOver = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  else ::ResetEvent(gRunOver);
  // No dialog of the system's for a drive that is not ready or a crash: the
  // failing call reports, and the run ends with its report.
  // The bits set before the run are kept.
  constexpr UINT kQuiet = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX;
  gErrorModeBefore = ::SetErrorMode(kQuiet);
  ::SetErrorMode(gErrorModeBefore | kQuiet);
  gFilterBefore = ::SetUnhandledExceptionFilter(onUnhandledException);
  gAbortBefore = std::signal(SIGABRT, onAbort);
  ::SetConsoleCtrlHandler(onControlEvent, TRUE);
}

void giveSignalsBack() {
  if (!gTaken) return;
  gTaken = false;
  ::SetConsoleCtrlHandler(onControlEvent, FALSE);
  std::signal(SIGABRT, gAbortBefore == SIG_ERR ? SIG_DFL : gAbortBefore);
  ::SetUnhandledExceptionFilter(gFilterBefore);
  ::SetErrorMode(gErrorModeBefore);
  if (gRunOver != nullptr) ::SetEvent(gRunOver);
}

}  // namespace platform
