// The tool's output given the table's form while the tool writes it: the
// tool writes its output file as it always does, at its own speed, and the
// job reads behind it as it grows, turns it on a few threads and writes it
// to the new file that becomes OUTPUT.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/job_follow.hpp"
#include "run/block_pipeline.hpp"

namespace run {

class OutputFollower {
 public:
  /// Watches the tool's output file `name`, which is there; `error` is set
  /// (and the follower is of no use) where it cannot be followed (ENOSYS
  /// where the system cannot).
  OutputFollower(const std::string& name, int& error);
  /// Starts following it into `to` by forms `makeForm` makes, on `threads`
  /// threads; `to` must live until finish() returns. False where no thread
  /// could be had: nothing is followed, and finish() has nothing to do.
  bool start(std::FILE* to, const FormMaker& makeForm, unsigned threads);
  /// Finishes, if finish() was not called.
  ~OutputFollower();
  OutputFollower(const OutputFollower&) = delete;
  OutputFollower& operator=(const OutputFollower&) = delete;

  /// The bytes of the tool's output taken so far.
  std::uint64_t taken() const { return pipeline_ ? pipeline_->taken() : 0; }

  /// Call once the tool has ended: turns the rest and returns what the
  /// stream did. A stop event (stopRequested) ends it early with EINTR.
  StreamResult finish();

 private:
  class Input;
  platform::GrowingFile file_;
  std::unique_ptr<Input> input_;
  std::unique_ptr<BlockPipeline> pipeline_;
  bool finished_ = false;
  StreamResult result_;
};

}  // namespace run
