// The events the process takes over on Windows.
//
// The console's control events stand for the signals of POSIX: Ctrl+Break
// breaks, and closing the console, logging off or shutting down ends the run
// as a break does; the handler waits, within the time the system grants,
// until the run has closed its files. A run started without the user's
// console (by veldrak-run) is asked to break through an event it inherits,
// named by the environment variable VELDRAK_BREAK_EVENT.
#include "platform/signals.hpp"

#include <windows.h>

#include <csignal>
#include <cstdint>
#include <cwchar>

#include "platform/keyboard.hpp"

namespace platform {

std::atomic<int> keyRequests{0};

namespace {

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
    case CTRL_BREAK_EVENT: latchKeyRequests(kBreakRequest); return TRUE;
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
    default: return FALSE;
  }
}

// The wait on the break event of the caller, if it named one.
HANDLE gBreakWait = nullptr;

void CALLBACK onBreakEvent(PVOID, BOOLEAN) { latchKeyRequests(kBreakRequest); }

// The inherited event handle that VELDRAK_BREAK_EVENT gives as a number.
HANDLE breakEventOfCaller() {
  wchar_t value[32];
  DWORD n = ::GetEnvironmentVariableW(L"VELDRAK_BREAK_EVENT", value, 32);
  if (n == 0 || n >= 32) return nullptr;
  wchar_t* end = nullptr;
  unsigned long long number = std::wcstoull(value, &end, 10);
  if (end == value || *end != L'\0' || number == 0) return nullptr;
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(number));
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

void takeSignals() {
  if (gTaken) return;
  gTaken = true;
  if (gRunOver == nullptr)
    gRunOver = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  else
    ::ResetEvent(gRunOver);
  // No dialog of the system's for a drive that is not ready or a crash: the
  // failing call reports, and the run ends with its report.
  // The bits set before the run are kept.
  constexpr UINT kQuiet = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX;
  gErrorModeBefore = ::SetErrorMode(kQuiet);
  ::SetErrorMode(gErrorModeBefore | kQuiet);
  gFilterBefore = ::SetUnhandledExceptionFilter(onUnhandledException);
  gAbortBefore = std::signal(SIGABRT, onAbort);
  ::SetConsoleCtrlHandler(onControlEvent, TRUE);
  if (HANDLE event = breakEventOfCaller(); event != nullptr)
    if (!::RegisterWaitForSingleObject(&gBreakWait, event, onBreakEvent, nullptr, INFINITE, WT_EXECUTEONLYONCE))
      gBreakWait = nullptr;
}

void giveSignalsBack() {
  if (!gTaken) return;
  gTaken = false;
  ::SetConsoleCtrlHandler(onControlEvent, FALSE);
  if (gBreakWait != nullptr) {
    ::UnregisterWaitEx(gBreakWait, INVALID_HANDLE_VALUE);
    gBreakWait = nullptr;
  }
  std::signal(SIGABRT, gAbortBefore == SIG_ERR ? SIG_DFL : gAbortBefore);
  ::SetUnhandledExceptionFilter(gFilterBefore);
  ::SetErrorMode(gErrorModeBefore);
  if (gRunOver != nullptr) ::SetEvent(gRunOver);
}

}  // namespace platform
