// The pause on Windows: the key watch reads every key anyway, so the keys
// typed before the pause are already held for the next program, and a halted
// run only tells the watch to take the next key as the resume.
#include "platform/pause.hpp"

#include "platform/keyboard_win32.hpp"
#include "platform/signals.hpp"

namespace platform {

void beginPause() { setKeysPaused(true); }

int awaitPauseKey() {
  for (;;) {
    const int requests = takeKeyRequests();
    if (requests != 0) return requests;
    // No input to read a resume from: the halt would last for ever.
    if (!keyWatchRunning()) return kAnyKeyRequest;
    awaitKeyWatch();
  }
}

void endPause() { setKeysPaused(false); }

}  // namespace platform
