/*
 * Feeds requests to a run by counting its statement checks: the constructor latches those for
 * check 1 itself, since no check comes before it, and afterCheck returns the later ones.
 */
#include "support/latched_requests.hpp"

#include <utility>

namespace testing_support {

LatchedRequests::LatchedRequests(std::vector<Latch> latches, int resume)
    : latches_(std::move(latches)), resume_(resume) {
  runtime::setRequestSeam(this);
  for (const Latch& latch : latches_)
    if (latch.check == 1) platform::latchKeyRequests(latch.requests);
}

LatchedRequests::~LatchedRequests() { runtime::setRequestSeam(nullptr); }

int LatchedRequests::afterCheck(std::uint16_t place) {
  ++checks_;
  places_.push_back(place);
  if (eachCheck) eachCheck();
  int requests = 0;
  // Latches naming the same check are merged bit by bit.
  for (const Latch& latch : latches_)
    if (latch.check == checks_ + 1) requests |= latch.requests;
  return requests;
}

int LatchedRequests::whenPaused() {
  ++pauses_;
  return resume_;
}

}  // namespace testing_support
