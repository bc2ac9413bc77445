// The key watch on a real console: key events written into the console's
// input are read by the watch, the run's keys latch their requests, and the
// others are given back into the input in the order they came. Needs a
// console (the Windows build runs it inside a terminal under wine, see
// tests/terminal/tmux_wine_test.sh); skipped without one.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/key_prompt.hpp"
#include "platform/keyboard.hpp"
#include "platform/pause.hpp"
#include "platform/signals.hpp"

namespace {

HANDLE consoleIn() {
  static HANDLE in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  return in;
}

INPUT_RECORD key(WORD vk, bool down, DWORD state = 0, wchar_t ch = 0) {
  INPUT_RECORD r{};
  r.EventType = KEY_EVENT;
  r.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  r.Event.KeyEvent.wRepeatCount = 1;
  r.Event.KeyEvent.wVirtualKeyCode = vk;
  r.Event.KeyEvent.uChar.UnicodeChar = ch;
  r.Event.KeyEvent.dwControlKeyState = state;
  return r;
}

// A key pressed and released.
void type(std::vector<INPUT_RECORD>& to, WORD vk, DWORD state = 0, wchar_t ch = 0) {
  to.push_back(key(vk, true, state, ch));
  to.push_back(key(vk, false, state, ch));
}

void write(const std::vector<INPUT_RECORD>& records) {
  DWORD written = 0;
  ASSERT_NE(::WriteConsoleInputW(consoleIn(), records.data(), static_cast<DWORD>(records.size()), &written), 0);
}

DWORD pending() {
  DWORD n = 0;
  ::GetNumberOfConsoleInputEvents(consoleIn(), &n);
  return n;
}

// Waits until the watch has read everything written so far.
void drained() {
  for (int i = 0; i < 200 && pending() > 0; ++i) ::Sleep(10);
  ::Sleep(50);
  ASSERT_EQ(pending(), 0u);
}

// The key events in the console's input, as "vk+" for a press and "vk-"
// for a release; other events as "other".
std::string inputNow() {
  std::string seen;
  DWORD n = pending();
  if (n == 0) return seen;
  std::vector<INPUT_RECORD> records(n);
  ::ReadConsoleInputW(consoleIn(), records.data(), n, &n);
  for (DWORD i = 0; i < n; ++i) {
    if (!seen.empty()) seen += ' ';
    if (records[i].EventType != KEY_EVENT) {
      seen += "other";
      continue;
    }
    const KEY_EVENT_RECORD& k = records[i].Event.KeyEvent;
    char code[8];
    std::snprintf(code, sizeof code, "%02X", k.wVirtualKeyCode);
    seen += code;
    seen += k.bKeyDown ? '+' : '-';
  }
  return seen;
}

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD mode = 0;
    if (consoleIn() == INVALID_HANDLE_VALUE || ::GetConsoleMode(consoleIn(), &mode) == 0) GTEST_SKIP() << "no console";
    ::FlushConsoleInputBuffer(consoleIn());
    platform::takeKeyRequests();
    ASSERT_TRUE(platform::takeKeyboard());
    modeBefore_ = mode;
  }
  void TearDown() override {
    platform::giveKeyboardBack();
    ::FlushConsoleInputBuffer(consoleIn());
  }
  DWORD modeBefore_ = 0;
};

TEST_F(KeyboardTest, PassedKeysGoBackInOrderAndTheRunsKeysLatch) {
  DWORD mode = 0;
  ::GetConsoleMode(consoleIn(), &mode);
  EXPECT_EQ(mode & ENABLE_PROCESSED_INPUT, 0u) << "Ctrl+C stays a key";
  std::vector<INPUT_RECORD> records;
  type(records, 'A');
  type(records, VK_PAUSE);
  type(records, 'C', LEFT_CTRL_PRESSED, 0x03);  // Ctrl+C: an ordinary key
  type(records, 'P', LEFT_CTRL_PRESSED, 0x10);  // Ctrl+P: the echo, taken
  type(records, 'S', LEFT_CTRL_PRESSED, 0x13);  // Ctrl+S: an ordinary key
  INPUT_RECORD focus{};
  focus.EventType = FOCUS_EVENT;
  records.push_back(focus);
  type(records, 'B');
  write(records);
  drained();
  EXPECT_EQ(platform::takeKeyRequests(), platform::kPauseRequest | platform::kEchoRequest);
  EXPECT_EQ(inputNow(), "") << "the watch holds what it read";
  platform::giveKeyboardBack();
  EXPECT_EQ(inputNow(), "41+ 41- 43+ 43- 53+ 53- other 42+ 42-");
  ::GetConsoleMode(consoleIn(), &mode);
  EXPECT_EQ(mode, modeBefore_) << "the mode given back";
}

TEST_F(KeyboardTest, HaltedTheNextKeyResumesAndTheKeysBeforeStay) {
  std::vector<INPUT_RECORD> before;
  type(before, 'A');
  write(before);
  drained();
  platform::beginPause();
  std::vector<INPUT_RECORD> halted;
  halted.push_back(key(VK_SHIFT, true, SHIFT_PRESSED));
  type(halted, VK_INSERT, SHIFT_PRESSED);
  type(halted, VK_CAPITAL, SHIFT_PRESSED);
  halted.push_back(key(VK_SHIFT, false));
  type(halted, 'X');  // the resume key, its release taken too
  write(halted);
  EXPECT_EQ(platform::awaitPauseKey(), platform::kAnyKeyRequest);
  drained();
  platform::endPause();
  std::vector<INPUT_RECORD> after;
  type(after, 'C');
  write(after);
  drained();
  EXPECT_EQ(platform::takeKeyRequests(), 0) << "nothing asked by the keys after the resume";
  platform::giveKeyboardBack();
  EXPECT_EQ(inputNow(), "41+ 41- 10+ 10- 43+ 43-");
}

TEST_F(KeyboardTest, ThePromptDiscardsTypeAheadTakesOneKeyAndKeepsTheRest) {
  std::vector<INPUT_RECORD> typeAhead;
  type(typeAhead, 'A');
  write(typeAhead);
  drained();
  std::thread typist([] {
    ::Sleep(300);
    std::vector<INPUT_RECORD> keys;
    keys.push_back(key(VK_SHIFT, true, SHIFT_PRESSED));  // Shift alone does not answer
    keys.push_back(key(VK_SHIFT, false));
    type(keys, VK_PAUSE);  // nor does the pause key
    type(keys, 'Y');       // the answer
    type(keys, 'Z');       // typed after it: kept
    write(keys);
  });
  platform::waitForKey();
  typist.join();
  drained();
  platform::giveKeyboardBack();
  EXPECT_EQ(inputNow(), "10+ 10- 5A+ 5A-");
}

}  // namespace
