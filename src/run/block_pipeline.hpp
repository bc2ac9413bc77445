// A table turned into another form on several threads at once: its bytes
// are cut into blocks, each thread reads a block at its place and turns it
// by a form of its own, and the blocks are written in their order. Reading
// and turning the next blocks go on while one is written, so that a
// gigabyte costs about the time of its slowest step, not of all of them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "run/block_form.hpp"

namespace run {

/// Where a pipeline's bytes come from.
class BlockInput {
 public:
  BlockInput() = default;
  BlockInput(const BlockInput&) = delete;
  BlockInput& operator=(const BlockInput&) = delete;
  virtual ~BlockInput() = default;
  /// Waits until the bytes reach further than `known` or will reach no
  /// further: how far they reach then (the largest value for bytes that
  /// are all there: they end where a read comes back short), and whether
  /// that is their end. Returns 0 or errno. Only one thread waits at a time.
  virtual int reach(std::uint64_t known, std::uint64_t& reached, bool& final) = 0;
  /// Reads up to `size` bytes at `at` into `into`: the count, fewer only at
  /// the end, or -1 with `error` set. Called on several threads at once.
  virtual long long readAt(char* into, std::size_t size, std::uint64_t at, int& error) = 0;
  /// The bytes before `upTo` have been written out and are not read again.
  virtual void passed(std::uint64_t /*upTo*/) {}
};

/// A form for one thread: each block is turned on its own, so a form
/// keeps no state from one block to the next.
using FormMaker = std::function<std::unique_ptr<BlockForm>()>;
/// Writes a block's new form; 0 or errno. Called for one block at a time,
/// in their order.
using BlockWriter = std::function<int(std::string_view bytes)>;

class BlockPipeline {
 public:
  /// The bytes of `input` from `from` on, turned by forms that `makeForm`
  /// makes, go to `write`; `stop`, when given, is asked before each block
  /// and ends the stream with EINTR once it is true. All must live until
  /// wait() returns.
  BlockPipeline(BlockInput& input, std::uint64_t from, FormMaker makeForm, BlockWriter write,
                std::function<bool()> stop = {});
  /// Waits for threads started and not yet waited for.
  ~BlockPipeline();
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  /// Starts `threads` threads (fewer where no more can be had) and returns
  /// at once: false where not one could be had, and nothing was started.
  bool start(unsigned threads);
  /// Streams on the calling thread and `threads` - 1 more, and returns
  /// what the stream did once it is done.
  StreamResult run(unsigned threads);
  /// Waits for the started threads to finish the stream; what it did.
  StreamResult wait();

  /// The bytes of the input written out so far (in their new form or
  /// refused by none).
  std::uint64_t taken() const { return taken_.load(std::memory_order_relaxed); }

  /// The size of a block.
  static constexpr std::size_t kBlock = kStreamBlock;

 private:
  void work();
  // Waits until block `seq` is all there or the bytes end before its end;
  // false once the stream has failed.
  bool awaitBlock(std::uint64_t seq, std::unique_lock<std::mutex>& lock);
  void fail(int error, bool reading, bool refused);

  BlockInput& input_;
  std::uint64_t from_;
  FormMaker makeForm_;
  BlockWriter write_;
  std::function<bool()> stop_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t nextSeq_ = 0;                  // the next block to hand out
  std::uint64_t writeSeq_ = 0;                 // the block whose turn it is to be written
  std::uint64_t lastSeq_ = ~std::uint64_t{0};  // the last block, once a read came back short
  std::uint64_t reached_ = 0;                  // how far the input's bytes reach, as far as known
  bool final_ = false;                         // and that is their end
  bool watching_ = false;                      // a thread waits on the input
  bool failed_ = false;
  StreamResult result_;
  std::atomic<std::uint64_t> taken_{0};
  std::vector<std::thread> threads_;
};

}  // namespace run
