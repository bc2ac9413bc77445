#include "run/output_follower.hpp"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace run {

OutputFollower::OutputFollower(platform::OutputPipe& pipe, std::FILE* to, BlockForm& form) : pipe_(pipe) {
  thread_ = std::thread([this, to, &form]() { follow(to, form); });
}

OutputFollower::~OutputFollower() {
  if (thread_.joinable()) finish();
}

namespace {

// A block read from the pipe, handed from the reading thread to the
// turning one and back.
struct Slot {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
};

}  // namespace

void OutputFollower::follow(std::FILE* to, BlockForm& form) {
  // One thread reads the pipe while this one turns and writes the block
  // read before, so that the tool waits on neither.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Slot> empty;
  std::deque<Slot> filled;
  bool readEnded = false;
  int readError = 0;
  for (int i = 0; i < 2; ++i) empty.push_back({std::unique_ptr<char[]>(new char[kStreamBlock]), 0});
  std::thread reader([&]() {
    for (;;) {
      Slot slot;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&]() { return !empty.empty(); });
        slot = std::move(empty.front());
        empty.pop_front();
      }
      int error = 0;
      long long got = platform::readOutputPipe(pipe_, slot.bytes.get(), kStreamBlock, error);
      if (got > 0) taken_.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
      bool last = got < static_cast<long long>(kStreamBlock);
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (got < 0) {
          readError = error;
        } else {
          slot.size = static_cast<std::size_t>(got);
          filled.push_back(std::move(slot));
        }
        readEnded = last;
      }
      changed.notify_all();
      if (last) return;
    }
  });
  StreamResult result;
  std::string out;
  out.reserve(2 * kStreamBlock + 64);
  // After a write that failed the rest is still read, and dropped, so that
  // the tool can write to its end and report.
  bool failed = false;
  for (;;) {
    Slot slot;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&]() { return !filled.empty() || readEnded; });
      if (filled.empty()) break;
      slot = std::move(filled.front());
      filled.pop_front();
    }
    if (!failed) {
      form.convert(std::string_view(slot.bytes.get(), slot.size), out);
      if (out.size() >= kStreamBlock) {
        result.error = writeBlock(to, out);
        failed = result.error != 0;
        if (!failed) result.written += out.size();
        out.clear();
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      empty.push_back(std::move(slot));
    }
    changed.notify_all();
  }
  reader.join();
  if (!failed && readError != 0) {
    result.error = readError;
    result.readFailed = true;
  }
  if (!failed && readError == 0) {
    form.finish(out);
    result.error = writeBlock(to, out);
    if (result.error == 0) result.written += out.size();
  }
  result_ = result;
}

StreamResult OutputFollower::finish() {
  platform::releaseOutputPipe(pipe_);
  if (thread_.joinable()) thread_.join();
  platform::closeOutputPipe(pipe_);
  return result_;
}

}  // namespace run
