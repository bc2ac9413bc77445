#include "platform/job_stop.hpp"

#include <windows.h>

#include <atomic>

namespace platform {

namespace {

std::atomic<bool> gStopRequested{false};

BOOL WINAPI latchStop(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: gStopRequested = true; return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void watchStopEvents() { ::SetConsoleCtrlHandler(latchStop, TRUE); }

bool stopRequested() { return gStopRequested; }

}  // namespace platform
