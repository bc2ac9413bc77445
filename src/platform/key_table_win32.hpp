// The run's key table for the keys the Windows console reports: what each
// key event asks for, and whether the run takes it out of the console's
// input. The key watch (keyboard_win32.cpp) applies it to every key event.
#pragma once

#include "platform/signals.hpp"

namespace platform {

/// The console's virtual-key codes that the table names.
namespace vk {
constexpr unsigned short kCancel = 0x03;  ///< Ctrl+Break (Ctrl+ScrollLock)
constexpr unsigned short kShift = 0x10;
constexpr unsigned short kControl = 0x11;
constexpr unsigned short kAlt = 0x12;
constexpr unsigned short kPause = 0x13;
constexpr unsigned short kCapsLock = 0x14;
constexpr unsigned short kPrintScreen = 0x2C;
constexpr unsigned short kInsert = 0x2D;
constexpr unsigned short kP = 0x50;
constexpr unsigned short kNumLock = 0x90;
constexpr unsigned short kScrollLock = 0x91;
constexpr unsigned short kLeftShift = 0xA0;
constexpr unsigned short kRightShift = 0xA1;
constexpr unsigned short kLeftControl = 0xA2;
constexpr unsigned short kRightControl = 0xA3;
constexpr unsigned short kLeftAlt = 0xA4;
constexpr unsigned short kRightAlt = 0xA5;
}  // namespace vk

/// One key event: the key, pressed or released, with Ctrl or Alt held.
struct ConsoleKey {
  unsigned short code = 0;
  bool down = true;
  bool ctrl = false;
  bool alt = false;
};

struct KeyVerdict {
  int requests = 0;      ///< the requests it latches (signals.hpp)
  bool taken = false;    ///< taken out of the input: no program sees it
  bool answers = false;  ///< answers the key prompt
};

inline bool isShiftOrCtrl(unsigned short code) {
  return code == vk::kShift || code == vk::kLeftShift || code == vk::kRightShift || code == vk::kControl ||
         code == vk::kLeftControl || code == vk::kRightControl;
}
inline bool isAlt(unsigned short code) { return code == vk::kAlt || code == vk::kLeftAlt || code == vk::kRightAlt; }
inline bool isLock(unsigned short code) {
  return code == vk::kCapsLock || code == vk::kNumLock || code == vk::kScrollLock;
}

/// What `key` asks for while the run goes on, is halted (`paused`), or
/// waits at the key prompt (`prompting`):
///   the break key as a key event   taken, nothing asked (its control event
///                                  asks for the break); with Alt it is no
///                                  special key
///   Pause, Ctrl+NumLock (no Alt)   the pause (nothing while halted); taken
///   Ctrl+PrtSc                     the printer echo; passed on, taken while
///                                  halted or answering the prompt
///   Ctrl+P (no Alt)                the printer echo; taken
///   while halted: Shift, Ctrl      passed on
///   while halted: Ins, the lock keys, Alt
///                                  taken, nothing asked
///   while halted: any other key    the resume; taken
///   at the prompt: a key pressed that is more than Shift, Ctrl, Alt or a
///                  lock key        answers it; taken
///   any other key                  passed on
/// Ctrl+C and Ctrl+S are ordinary keys.
inline KeyVerdict judgeKey(const ConsoleKey& key, bool paused, bool prompting) {
  KeyVerdict v;
  if (key.code == vk::kCancel) {
    v.taken = !key.alt;
    return v;
  }
  if ((key.code == vk::kPause || (key.code == vk::kNumLock && key.ctrl)) && !key.alt) {
    if (key.down && !paused) v.requests = kPauseRequest;
    v.taken = true;
    return v;
  }
  const bool printScreen = key.ctrl && key.code == vk::kPrintScreen;
  const bool ctrlP = key.ctrl && !key.alt && key.code == vk::kP;
  if ((printScreen || ctrlP) && key.down) v.requests = kEchoRequest;
  if (paused) {
    if (isShiftOrCtrl(key.code)) return v;
    v.taken = true;
    // The echo key resumes by its own request.
    if (key.code != vk::kInsert && !isLock(key.code) && !isAlt(key.code) && !printScreen && !ctrlP)
      v.requests |= kAnyKeyRequest;
    return v;
  }
  if (prompting && key.down && !isShiftOrCtrl(key.code) && !isAlt(key.code) && !isLock(key.code)) {
    v.taken = true;
    v.answers = true;
    return v;
  }
  v.taken = ctrlP;
  return v;
}

}  // namespace platform
