// The key table of the Windows console: what each key event asks for and
// whether the run takes it, while the run goes on, while it is halted, and
// at the key prompt.
#include "platform/key_table_win32.hpp"

#include <gtest/gtest.h>

namespace {

using platform::ConsoleKey;
namespace vk = platform::vk;

enum class When { running, paused, prompting };

// One key event and the whole verdict expected for it. `requests` is what the key asks of the run,
// `taken` whether the event is kept from the console's input, and `answers` whether it ends the
// key prompt. The three are set separately, as a key can ask for something and still pass.
struct Case {
  const char* name;
  When when;
  ConsoleKey key;
  int requests;
  bool taken;
  bool answers;
};

// The virtual-key code of a letter is that of its capital in ASCII, whether Shift is held or not,
// so 0x58 stands for both x and X.
constexpr unsigned short kLetterX = 0x58;
constexpr unsigned short kLetterC = 0x43;
constexpr unsigned short kLetterS = 0x53;
constexpr unsigned short kUp = 0x26;

// The braces fill ConsoleKey in the order code, down, ctrl, alt. With the modifiers left out the
// key is bare; AltGr, which Windows reports as Ctrl and Alt together, is written press(code, true,
// true).
ConsoleKey press(unsigned short code, bool ctrl = false, bool alt = false) { return {code, true, ctrl, alt}; }
ConsoleKey release(unsigned short code, bool ctrl = false, bool alt = false) { return {code, false, ctrl, alt}; }

TEST(KeyTableTest, EveryKeyOfTheTable) {
  using namespace platform;
  // Keys recur across the three groups because the state changes the verdict. Pause asks for a
  // halt while the run goes on and at the prompt, but for nothing once halted. Ctrl+PrtSc passes
  // while running and is taken while halted. Releasing an arrow resumes a halted run, whereas
  // releasing a letter does not answer the prompt. While halted, the lock keys, Alt and Ins are
  // taken without resuming, and Shift and Ctrl pass.
  const Case cases[] = {
      // The run goes on.
      {"Pause pauses", When::running, press(vk::kPause), kPauseRequest, true, false},
      {"Pause released", When::running, release(vk::kPause), 0, true, false},
      {"Ctrl+NumLock pauses", When::running, press(vk::kNumLock, true), kPauseRequest, true, false},
      {"Alt+Pause is no pause", When::running, press(vk::kPause, false, true), 0, false, false},
      {"NumLock alone passes", When::running, press(vk::kNumLock), 0, false, false},
      {"Ctrl+Break as a key", When::running, press(vk::kCancel, true), 0, true, false},
      {"Ctrl+Alt+Break", When::running, press(vk::kCancel, true, true), 0, false, false},
      {"Ctrl+PrtSc echoes and passes", When::running, press(vk::kPrintScreen, true), kEchoRequest, false, false},
      {"Ctrl+P echoes", When::running, press(vk::kP, true), kEchoRequest, true, false},
      {"Ctrl+P released", When::running, release(vk::kP, true), 0, true, false},
      {"AltGr+P is a character", When::running, press(vk::kP, true, true), 0, false, false},
      {"Ctrl+C is ordinary", When::running, press(kLetterC, true), 0, false, false},
      {"Ctrl+S is ordinary", When::running, press(kLetterS, true), 0, false, false},
      {"Ins passes", When::running, press(vk::kInsert), 0, false, false},
      {"a letter passes", When::running, press(kLetterX), 0, false, false},
      // The run is halted.
      {"a letter resumes", When::paused, press(kLetterX), kAnyKeyRequest, true, false},
      {"a release resumes", When::paused, release(kUp), kAnyKeyRequest, true, false},
      {"Ctrl+C resumes", When::paused, press(kLetterC, true), kAnyKeyRequest, true, false},
      {"Pause again asks nothing", When::paused, press(vk::kPause), 0, true, false},
      {"Ctrl+PrtSc echoes, taken", When::paused, press(vk::kPrintScreen, true), kEchoRequest, true, false},
      {"Ctrl+P echoes, taken", When::paused, press(vk::kP, true), kEchoRequest, true, false},
      {"Ins taken", When::paused, press(vk::kInsert), 0, true, false},
      {"Caps Lock taken", When::paused, press(vk::kCapsLock), 0, true, false},
      {"Num Lock taken", When::paused, release(vk::kNumLock), 0, true, false},
      {"Scroll Lock taken", When::paused, press(vk::kScrollLock), 0, true, false},
      {"Alt taken", When::paused, press(vk::kAlt, false, true), 0, true, false},
      {"right Alt released, taken", When::paused, release(vk::kRightAlt), 0, true, false},
      {"Shift passes", When::paused, press(vk::kShift), 0, false, false},
      {"left Shift released passes", When::paused, release(vk::kLeftShift), 0, false, false},
      {"Ctrl passes", When::paused, press(vk::kControl, true), 0, false, false},
      {"right Ctrl passes", When::paused, press(vk::kRightControl, true), 0, false, false},
      // The key prompt waits.
      {"a letter answers", When::prompting, press(kLetterX), 0, true, true},
      {"an arrow answers", When::prompting, press(kUp), 0, true, true},
      {"Ins answers", When::prompting, press(vk::kInsert), 0, true, true},
      {"Ctrl+C answers", When::prompting, press(kLetterC, true), 0, true, true},
      {"Ctrl+P echoes and answers", When::prompting, press(vk::kP, true), kEchoRequest, true, true},
      {"a release does not answer", When::prompting, release(kLetterX), 0, false, false},
      {"Shift does not answer", When::prompting, press(vk::kShift), 0, false, false},
      {"Alt does not answer", When::prompting, press(vk::kLeftAlt, false, true), 0, false, false},
      {"Caps Lock does not answer", When::prompting, press(vk::kCapsLock), 0, false, false},
      {"Pause does not answer", When::prompting, press(vk::kPause), kPauseRequest, true, false},
      {"Ctrl+Break does not answer", When::prompting, press(vk::kCancel, true), 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The state goes in as two flags, at most one of them true; a running row gives false for
    // both. Ctrl+P at the prompt goes in with false and true, and must come back with
    // kEchoRequest, taken and answering.
    const KeyVerdict v = judgeKey(c.key, c.when == When::paused, c.when == When::prompting);
    // The requests are compared as a whole value, so one asked for beyond those expected fails the
    // row as well.
    EXPECT_EQ(v.requests, c.requests);
    EXPECT_EQ(v.taken, c.taken);
    EXPECT_EQ(v.answers, c.answers);
  }
}

}  // namespace
