// STAND-IN until the Windows console lands: the keyboard is never borrowed,
// so no key is watched and the run is never interactive.
#include "platform/keyboard.hpp"

namespace platform {

bool inForeground() { return false; }
bool takeKeyboard() { return false; }
void giveKeyboardBack() {}
void giveKeyboardBackNow() {}
void retakeKeyboard() {}
void discardTypeAhead() {}

}  // namespace platform
