#include "runtime/statement_check.hpp"

#include "platform/keyboard.hpp"
#include "platform/pause.hpp"
#include "runtime/channel_writes.hpp"
#include "runtime/raise.hpp"
#include "runtime/screen.hpp"

namespace runtime {
namespace {

RequestSeam* gSeam = nullptr;

// The requests a take leaves to act on: a request seam's mark asks nothing,
// and stands again once the check is done.
int withoutSeamMark(int keys) { return keys & ~platform::kSeamRequest; }

void takeWaiting() {
  using namespace platform;
  // A write that failed before the request came ends the run first.
  settleTransfers();
  bool paused = false;
  bool breakRequested = false;
  bool endRequested = false;
  int keys = withoutSeamMark(takeKeyRequests());
  for (;;) {
    // What a key asks for depends on whether the run was halted when it came.
    bool echo = (keys & kEchoRequest) != 0;
    bool pauseOrResume =
        paused ? (keys & (kEchoRequest | kBreakRequest | kAnyKeyRequest)) != 0 : (keys & kPauseRequest) != 0;
    // An end asked for from outside is no key: it ends a halted run too.
    bool ends = (keys & kEndRequest) != 0 || (!paused && (keys & kBreakRequest) != 0);
    if (keys & kWindowRequest) screenWindowChanged();
    if (keys & kContinueRequest) retakeKeyboard();
    if (echo) togglePrinterEcho();
    if (ends) {
      // A pause asked for together with it would be cleared again at once.
      breakRequested = true;
      endRequested = (keys & kEndRequest) != 0;
      if (paused) endPause();
      break;
    }
    if (pauseOrResume) {
      paused = !paused;
      if (paused) {
        beginPause();
        if (gSeam != nullptr) latchKeyRequests(gSeam->whenPaused());
      } else {
        endPause();
      }
    }
    if (!paused) break;
    keys = withoutSeamMark(awaitPauseKey());
  }
  if (endRequested) breakRunOnRequest();
  if (breakRequested) breakRun();
}

}  // namespace

void takeRequests() {
  if (requestWaiting()) takeWaiting();
  if (gSeam != nullptr) platform::latchKeyRequests(platform::kSeamRequest | gSeam->afterCheck(gPlace));
}

void takeBreakRequests() {
  using namespace platform;
  const int ends = keyRequests.fetch_and(~(kBreakRequest | kEndRequest)) & (kBreakRequest | kEndRequest);
  // A write that failed before the request came still ends the run first:
  // runProgram settles the transfers on the way out.
  if ((ends & kEndRequest) != 0) breakRunOnRequest();
  if (ends != 0) breakRun();
}

void setRequestSeam(RequestSeam* seam) {
  gSeam = seam;
  platform::takeKeyRequests();
  if (seam != nullptr) platform::latchKeyRequests(platform::kSeamRequest);
}

}  // namespace runtime
