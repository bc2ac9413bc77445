// The request seam that latches requests at chosen statement checks: the
// seam through which the sweep tests make a request come at every statement
// of a run in turn, as the signal and key handlers would latch it there.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/statement_check.hpp"

namespace testing_support {

/// Requests to latch: the statement check numbered `check` (counted from 1
/// over the checks made while the seam stands) finds `requests` waiting.
struct Latch {
  std::uint64_t check = 0;
  int requests = 0;
};

/// Puts itself in place as the request seam for its life. Every latch's
/// requests are latched right after the check before the one it names (at
/// once for check 1), so the walk between the two finds them too; a pause
/// finds `resume` waiting once it has begun (kAnyKeyRequest: a key).
class LatchedRequests final : public runtime::RequestSeam {
 public:
  explicit LatchedRequests(std::vector<Latch> latches = {}, int resume = platform::kAnyKeyRequest);
  ~LatchedRequests() override;
  LatchedRequests(const LatchedRequests&) = delete;
  LatchedRequests& operator=(const LatchedRequests&) = delete;

  /// The statement checks made so far.
  std::uint64_t checks() const { return checks_; }
  /// Each check's place, in order.
  const std::vector<std::uint16_t>& places() const { return places_; }
  /// How many pauses began.
  int pauses() const { return pauses_; }
  /// Called at every check once it is counted, when set: for a test that
  /// notes what the run had done by each check.
  std::function<void()> eachCheck;

  int afterCheck(std::uint16_t place) override;
  int whenPaused() override;

 private:
  std::vector<Latch> latches_;
  int resume_;
  std::uint64_t checks_ = 0;
  std::vector<std::uint16_t> places_;
  int pauses_ = 0;
};

}  // namespace testing_support
