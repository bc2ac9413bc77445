// The keyboard on Windows: the console's input, read for the whole run by
// the key watch, a thread of its own.
//
// The console reports keys as events in its input, and a key can be taken
// out of it only by reading it, from the front. So the watch reads every
// event as it comes: a key the run takes (the pause key, the printer-echo
// key, while halted almost any key) latches its request and is gone; every
// other event is held, in order, and goes back into the console's input when
// the run gives the keyboard back, for the program that reads it next.
//
// For the run the console's processed input is off: Ctrl+C is then an
// ordinary key, and the console's own Pause and Ctrl+S handling (which would
// hold the output, not the run) is off as well. The break key comes as a
// control event whatever the mode, and that event stands for the key; so do
// the console's end events (its window closed, logging off, shutting down),
// which end the run as a break does.
#include "platform/keyboard.hpp"

#include <windows.h>

#include <atomic>
#include <bitset>
#include <mutex>
#include <vector>

#include "platform/console_win32.hpp"
#include "platform/key_table_win32.hpp"
#include "platform/keyboard_win32.hpp"
#include "platform/signals.hpp"

namespace platform {
namespace {

HANDLE gIn = nullptr;  // the console's input while the run has it
DWORD gSavedMode = 0;  // its mode before the run
bool gModeOwed = false;
bool gHandlerSet = false;
HANDLE gWatch = nullptr;  // the key watch's thread
HANDLE gStop = nullptr;   // set: the key watch ends
HANDLE gWake = nullptr;   // set after every latch (resets when a wait returns)
std::atomic<bool> gWatching{false};
std::atomic<bool> gPaused{false};
std::atomic<bool> gPrompting{false};
std::atomic<bool> gAnswered{false};
std::atomic<bool> gGoing{false};

// The events held for the next program, and the reading of the input: the
// discards of the run happen between two reads, never inside one.
std::mutex gInputLock;
std::vector<INPUT_RECORD> gHeld;
// Keys whose press the watch took: their release is taken as well. Only the
// watch's thread uses it.
std::bitset<256> gTakenDown;

void latch(int requests) {
  if (requests != 0) latchKeyRequests(requests);
  ::SetEvent(gWake);
}

// Called before the process's own handler (process_win32.cpp), which the
// run installed first: the break key is the key watch's, and wakes a halted
// run or the key prompt; the console's end also stops their waits and is
// then left to the process's handler, which holds the process until the run
// has closed its files.
BOOL WINAPI onControl(DWORD event) {
  switch (event) {
    case CTRL_BREAK_EVENT: latch(kBreakRequest); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      gGoing = true;
      latch(kEndRequest);
      return FALSE;
    default: return FALSE;
  }
}

static_assert(vk::kCancel == VK_CANCEL && vk::kShift == VK_SHIFT && vk::kControl == VK_CONTROL && vk::kAlt == VK_MENU &&
                  vk::kPause == VK_PAUSE && vk::kCapsLock == VK_CAPITAL && vk::kPrintScreen == VK_SNAPSHOT &&
                  vk::kInsert == VK_INSERT && vk::kNumLock == VK_NUMLOCK && vk::kScrollLock == VK_SCROLL &&
                  vk::kLeftShift == VK_LSHIFT && vk::kRightShift == VK_RSHIFT && vk::kLeftControl == VK_LCONTROL &&
                  vk::kRightControl == VK_RCONTROL && vk::kLeftAlt == VK_LMENU && vk::kRightAlt == VK_RMENU,
              "the key table names the console's virtual-key codes");

// Sorts what one read brought; called with the input lock held.
void sort(const INPUT_RECORD* records, DWORD n, int& requests, bool& answered) {
  const bool paused = gPaused;
  for (DWORD i = 0; i < n; ++i) {
    const INPUT_RECORD& record = records[i];
    if (record.EventType != KEY_EVENT) {
      gHeld.push_back(record);
      continue;
    }
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    const std::size_t slot = key.wVirtualKeyCode & 0xFFu;
    if (!key.bKeyDown && gTakenDown[slot]) {
      gTakenDown[slot] = false;
      continue;
    }
    ConsoleKey pressed;
    pressed.code = key.wVirtualKeyCode;
    pressed.down = key.bKeyDown != 0;
    pressed.ctrl = (key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    pressed.alt = (key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
    const KeyVerdict v = judgeKey(pressed, paused, gPrompting && !answered);
    requests |= v.requests;
    if (v.answers) answered = true;
    if (key.bKeyDown) gTakenDown[slot] = v.taken;
    if (!v.taken) gHeld.push_back(record);
  }
}

DWORD WINAPI watchKeys(LPVOID) {
  HANDLE waits[2] = {gStop, gIn};
  INPUT_RECORD records[64];
  for (;;) {
    if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
    int requests = 0;
    bool answered = false;
    DWORD n = 0;
    {
      std::lock_guard<std::mutex> lock(gInputLock);
      if (::GetNumberOfConsoleInputEvents(gIn, &n) == 0) break;
      if (n > 0) {
        if (::ReadConsoleInputW(gIn, records, 64, &n) == 0) break;
        sort(records, n, requests, answered);
      }
    }
    // Signalled with nothing to read (a read would wait): not again at once.
    if (n == 0) ::Sleep(10);
    if (answered) gAnswered = true;
    if (requests != 0 || answered) latch(requests);
  }
  // The input is gone: nothing waits for a key any more.
  gWatching = false;
  latch(0);
  return 0;
}

// Puts the held events, then whatever came after the watch stopped, back
// into the console's input. A key pressed between the last read and the
// write would stand before them; the two calls follow each other at once.
void giveKeysBack() {
  std::lock_guard<std::mutex> lock(gInputLock);
  DWORD n = 0;
  while (::GetNumberOfConsoleInputEvents(gIn, &n) != 0 && n > 0) {
    std::vector<INPUT_RECORD> rest(n);
    if (::ReadConsoleInputW(gIn, rest.data(), n, &n) == 0) break;
    gHeld.insert(gHeld.end(), rest.begin(), rest.begin() + n);
  }
  std::size_t done = 0;
  while (done < gHeld.size()) {
    DWORD written = 0;
    const DWORD ask = static_cast<DWORD>(gHeld.size() - done);
    if (::WriteConsoleInputW(gIn, gHeld.data() + done, ask, &written) == 0 || written == 0) break;
    done += written;
  }
  gHeld.clear();
}

}  // namespace

bool keyWatchRunning() { return gWatching; }

void setKeysPaused(bool paused) { gPaused = paused; }

void beginPromptKey() {
  std::lock_guard<std::mutex> lock(gInputLock);
  gHeld.clear();
  if (gIn != nullptr) ::FlushConsoleInputBuffer(gIn);
  gAnswered = false;
  gPrompting = true;
}

bool promptKeyTaken() { return gAnswered || !gWatching; }

void endPromptKey() { gPrompting = false; }

void awaitKeyWatch() {
  if (gWake != nullptr) ::WaitForSingleObject(gWake, INFINITE);
}

bool consoleGoing() { return gGoing; }

bool inForeground() { return anyConsoleScreen() != nullptr || consoleInput() != nullptr; }

bool takeKeyboard() {
  if (gModeOwed) return true;
  HANDLE in = consoleInput();
  DWORD mode = 0;
  if (in == nullptr || ::GetConsoleMode(in, &mode) == 0) return false;
  if (::SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT)) == 0) return false;
  gIn = in;
  gSavedMode = mode;
  gModeOwed = true;
  if (gStop == nullptr) gStop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (gStop != nullptr) ::ResetEvent(gStop);
  if (gWake == nullptr) gWake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (gStop != nullptr && gWake != nullptr) {
    gWatching = true;
    gWatch = ::CreateThread(nullptr, 0, watchKeys, nullptr, 0, nullptr);
    if (gWatch == nullptr) gWatching = false;
  }
  // Without the key watch the process's handler alone takes the events.
  if (gWatching) gHandlerSet = ::SetConsoleCtrlHandler(onControl, TRUE) != 0;
  return true;
}

void giveKeyboardBack() {
  if (gWatch != nullptr) {
    ::SetEvent(gStop);
    ::WaitForSingleObject(gWatch, INFINITE);
    ::CloseHandle(gWatch);
    gWatch = nullptr;
    gWatching = false;
  }
  if (gModeOwed) giveKeysBack();
  giveKeyboardBackNow();
}

void giveKeyboardBackNow() {
  if (gModeOwed) ::SetConsoleMode(gIn, gSavedMode);
  gModeOwed = false;
  if (gHandlerSet) ::SetConsoleCtrlHandler(onControl, FALSE);
  gHandlerSet = false;
}

// Nothing stops a console program and continues it.
void retakeKeyboard() {}

void discardTypeAhead() {
  std::lock_guard<std::mutex> lock(gInputLock);
  gHeld.clear();
  if (gIn != nullptr) ::FlushConsoleInputBuffer(gIn);
}

}  // namespace platform
