// The statement check: made at the start of every driver statement. It
// records the statement's place (the report's address names it) and takes the
// requests that the signal and key handlers have latched since the last check.
// A request is taken once the writes are settled (channel_writes.hpp).
#pragma once

#include <cstdint>

#include "platform/signals.hpp"
#include "runtime/raise.hpp"

namespace runtime {

/// Takes the latched requests, one kind after the other: the printer-echo
/// key switches the echo over; the pause key halts the run here until a
/// resume (any key, the break key or the printer-echo key while halted); the
/// break key ends the run through breakRun, an end asked for from outside
/// (also together with the break key) through breakRunOnRequest.
/// Requests of one kind latched between two checks count once. Where a
/// request seam stands (setRequestSeam), it is called after them.
void takeRequests();

/// True when a request waits for the next statement check; a walk over many
/// lines at once stops for it between two lines. A request seam's mark is
/// none: a walk goes on past it.
inline bool requestWaiting() {
  return (platform::keyRequests.load(std::memory_order_relaxed) & ~platform::kSeamRequest) != 0;
}

/// Takes a waiting break, or an end asked for from outside, as the next
/// statement check would, and only those: the run ends at the statement now
/// running. Every other request stays latched for the next check.
void takeBreakRequests();

/// For a statement that may never end by itself (a line read block after
/// block that meets no line end): a break or an end request waiting ends the
/// run here. Only a few flag tests when none waits.
inline void breakCheck() {
  constexpr int kEnds = platform::kBreakRequest | platform::kEndRequest;
  if ((platform::keyRequests.load(std::memory_order_relaxed) & kEnds) != 0) takeBreakRequests();
}

/// Records `place` as the statement now running (gPlace) and, only when
/// something is latched, takes it. No system call and no key reading on the
/// path where nothing waits.
inline void statementCheck(std::uint16_t place) {
  enterStatement(place);
  if (platform::keyRequests.load(std::memory_order_relaxed) != 0) takeRequests();
}

/// The tests' seam for requests, never set in the tool: it latches requests
/// at chosen statement checks, as the signal and key handlers would latch
/// them there. While one stands, kSeamRequest stays latched, so every
/// statement check reaches takeRequests; the walks do not see it.
class RequestSeam {
 public:
  virtual ~RequestSeam() = default;
  /// Called at every statement check, after the requests waiting there are
  /// taken, with its place; returns the requests to latch now, as if a
  /// handler had latched them right after the check: the next check, and a
  /// walk before it, find them waiting.
  virtual int afterCheck(std::uint16_t place) = 0;
  /// Called when a pause begins; returns the requests to latch for it to
  /// find (kAnyKeyRequest: a key that resumes the run).
  virtual int whenPaused() = 0;
};

/// Puts `seam` in place (nullptr: none) and clears every request latched.
/// Only between runs.
void setRequestSeam(RequestSeam* seam);

}  // namespace runtime
