/*
 * Turns one input into another form on several threads that share their state under mutex_. Each
 * thread in work() takes the next block number, waits in awaitBlock until those bytes are there,
 * reads and turns them without the lock, then waits for writeSeq_ to reach its number before it
 * writes. The first failure is kept in result_ and wakes the waiting threads, which then leave;
 * wait() joins the started ones and hands the result back.
 */
#include "run/block_pipeline.hpp"

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace run {

BlockPipeline::BlockPipeline(BlockInput& input, std::uint64_t from, FormMaker makeForm, BlockWriter write,
                             std::function<bool()> stop)
    : input_(input), from_(from), makeForm_(std::move(makeForm)), write_(std::move(write)), stop_(std::move(stop)) {}

BlockPipeline::~BlockPipeline() { wait(); }

bool BlockPipeline::start(unsigned threads) {
  for (unsigned k = 0; k < threads; ++k) {
    try {
      threads_.emplace_back([this]() { work(); });
    } catch (const std::system_error&) { break; }
  }
  return !threads_.empty();
}

StreamResult BlockPipeline::run(unsigned threads) {
  if (threads > 1) start(threads - 1);  // with none to be had, all of it here
  work();
  return wait();
}

StreamResult BlockPipeline::wait() {
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  return result_;
}

void BlockPipeline::fail(int error, bool reading, bool refused) {
  // Called with mutex_ held; a later failure does not replace the first.
  if (!failed_) {
    failed_ = true;
    result_.error = error;
    result_.readFailed = reading;
    result_.refused = refused;
  }
  changed_.notify_all();
}

bool BlockPipeline::awaitBlock(std::uint64_t seq, std::unique_lock<std::mutex>& lock) {
  const std::uint64_t end = from_ + (seq + 1) * kBlock;
  while (!failed_ && reached_ < end && !final_) {
    if (watching_) {
      changed_.wait(lock);
      continue;
    }
    // One thread waits on the input; the others on it.
    watching_ = true;
    // reach() may block, so the lock is let go; watching_ stays true meanwhile and keeps a second
    // thread out.
    const std::uint64_t known = reached_;
    lock.unlock();
    std::uint64_t reached = known;
    bool final = false;
    int e = input_.reach(known, reached, final);
    lock.lock();
    watching_ = false;
    if (e != 0) {
      fail(e, true, false);
      break;
    }
    reached_ = std::max(reached_, reached);
    final_ = final;
    changed_.notify_all();
  }
  return !failed_;
}

void BlockPipeline::work() {
  std::unique_ptr<BlockForm> form = makeForm_();
  std::unique_ptr<char[]> block(new char[kBlock]);
  std::string out;
  out.reserve(2 * kBlock + 64);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (failed_ || nextSeq_ > lastSeq_) return;
    if (stop_ && stop_()) {
      fail(EINTR, false, false);
      return;
    }
    const std::uint64_t seq = nextSeq_++;
    if (!awaitBlock(seq, lock)) return;
    const std::uint64_t at = from_ + seq * kBlock;
    // If reached_ is 10 MiB and from_ is 0, block 2 starts at 8 MiB and wants 2 MiB; block 3
    // starts at 12 MiB and gets 0 rather than an unsigned wrap.
    const std::uint64_t there = reached_ > at ? reached_ - at : 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, there));
    lock.unlock();

    int error = 0;
    long long got = want == 0 ? 0 : input_.readAt(block.get(), want, at, error);
    bool turned = true;
    out.clear();
    if (got > 0) turned = form->convert(std::string_view(block.get(), static_cast<std::size_t>(got)), out);

    lock.lock();
    if (got < 0) {
      fail(error != 0 ? error : EIO, true, false);
      return;
    }
    if (!turned) {
      fail(0, false, true);
      return;
    }
    // Set before this block's turn passes, so a later block sees it at its own turn and is not
    // written.
    if (static_cast<std::size_t>(got) < kBlock) lastSeq_ = std::min(lastSeq_, seq);
    changed_.wait(lock, [&]() { return failed_ || writeSeq_ == seq; });
    if (failed_) return;
    if (seq <= lastSeq_) {
      // Its turn: the others read and turn on meanwhile.
      lock.unlock();
      int e = write_(out);
      if (e == 0) {
        result_.written += out.size();
        taken_.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
        input_.passed(at + static_cast<std::uint64_t>(got));
      }
      lock.lock();
      if (e != 0) {
        fail(e, false, false);
        return;
      }
    }
    // A block past the end moves the turn on too, or those behind it would wait forever.
    ++writeSeq_;
    changed_.notify_all();
  }
}

}  // namespace run
