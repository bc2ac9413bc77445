// The key prompt's wait on Windows: the key watch takes the one key that
// answers; the keys typed after it stay for the next program.
#include "platform/key_prompt.hpp"

#include <windows.h>

#include "platform/console_win32.hpp"
#include "platform/keyboard_win32.hpp"
#include "platform/signals.hpp"

namespace platform {
namespace {

// Without the key watch (it could not be started): the console's input read
// here, the first key pressed answers.
void readKeyDirectly() {
  HANDLE in = consoleInput();
  if (in == nullptr) return;
  ::FlushConsoleInputBuffer(in);
  for (;;) {
    INPUT_RECORD record;
    DWORD n = 0;
    if (::ReadConsoleInputW(in, &record, 1, &n) == 0 || n == 0) return;
    if (record.EventType != KEY_EVENT || record.Event.KeyEvent.bKeyDown == 0) continue;
    const WORD vk = record.Event.KeyEvent.wVirtualKeyCode;
    if (vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU && vk != VK_CAPITAL && vk != VK_NUMLOCK && vk != VK_SCROLL)
      return;
  }
}

}  // namespace

void waitForKey() {
  if (consoleGoing()) return;
  if (!keyWatchRunning()) {
    readKeyDirectly();
    return;
  }
  // Keys typed before the prompt never answer it. A console fed by a
  // terminal takes keys in only while someone waits for them: a moment for
  // the ones still on their way, then all of them are discarded.
  ::Sleep(50);
  beginPromptKey();
  // The break and pause keys do not answer; the printer-echo key and the
  // console going away do.
  while (!promptKeyTaken() && !consoleGoing()) {
    if ((takeKeyRequests() & (kEchoRequest | kEndRequest)) != 0) break;
    awaitKeyWatch();
  }
  endPromptKey();
}

}  // namespace platform
