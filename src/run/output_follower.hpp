// The tool's output given the table's form while the tool writes it: read
// from the pipe in the place of its output file on one thread of its own,
// turned and written on another to the new file that becomes OUTPUT.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "platform/job_pipe.hpp"
#include "run/block_form.hpp"

namespace run {

class OutputFollower {
 public:
  /// Starts reading `pipe` into `to` by `form`; the three must live until
  /// finish() returns. A write that fails does not stop the reading, so the
  /// tool is never left waiting on a full pipe.
  OutputFollower(platform::OutputPipe& pipe, std::FILE* to, BlockForm& form);
  /// Lets go of the pipe and waits for the thread, if finish() was not called.
  ~OutputFollower();
  OutputFollower(const OutputFollower&) = delete;
  OutputFollower& operator=(const OutputFollower&) = delete;

  /// The bytes taken from the tool so far.
  std::uint64_t taken() const { return taken_.load(std::memory_order_relaxed); }

  /// Call once the tool has ended: lets go of the pipe, waits for the rest
  /// and closes the pipe. Returns what the stream did.
  StreamResult finish();

 private:
  void follow(std::FILE* to, BlockForm& form);

  platform::OutputPipe& pipe_;
  std::atomic<std::uint64_t> taken_{0};
  StreamResult result_;
  std::thread thread_;
};

}  // namespace run
