#include "run/output_follower.hpp"

#include <memory>

namespace run {

OutputFollower::OutputFollower(platform::OutputPipe& pipe, std::FILE* to, BlockForm& form) : pipe_(pipe) {
  thread_ = std::thread([this, to, &form]() { follow(to, form); });
}

OutputFollower::~OutputFollower() {
  if (thread_.joinable()) finish();
}

void OutputFollower::follow(std::FILE* to, BlockForm& form) {
  result_ = streamBlocks(
      [this](char* into, std::size_t size, int& error) {
        long long got = platform::readOutputPipe(pipe_, into, size, error);
        if (got > 0) taken_.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
        return got;
      },
      to, form);
  if (result_.error == 0 || result_.readFailed) return;
  // The file could not take more: the rest is read and dropped, so that the
  // tool can write to its end and report.
  std::unique_ptr<char[]> sink(new char[kStreamBlock]);
  int error = 0;
  for (;;) {
    long long got = platform::readOutputPipe(pipe_, sink.get(), kStreamBlock, error);
    if (got > 0) taken_.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
    if (got != static_cast<long long>(kStreamBlock)) break;
  }
}

StreamResult OutputFollower::finish() {
  platform::releaseOutputPipe(pipe_);
  if (thread_.joinable()) thread_.join();
  platform::closeOutputPipe(pipe_);
  return result_;
}

}  // namespace run
