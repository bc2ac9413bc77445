// A table turned on several threads in blocks: the bytes come out as one
// pass over them in order gives them, whatever the threads, the size and
// how the input grows; and a refusal, a failed read or write, a stop each
// end it with what they were.
#include "run/block_pipeline.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

using run::BlockPipeline;

// Bytes in memory; `failAt` makes the read of the block there fail, and
// `growing` hands them out in steps that a test releases.
class MemoryInput final : public run::BlockInput {
 public:
  explicit MemoryInput(std::string bytes, bool growing = false) : bytes_(std::move(bytes)), growing_(growing) {}
  int reach(std::uint64_t known, std::uint64_t& reached, bool& final) override {
    if (!growing_) {
      reached = ~std::uint64_t{0};
      final = false;
      return 0;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&]() { return released_ > known || ended_; });
    reached = released_;
    final = ended_;
    return 0;
  }
  long long readAt(char* into, std::size_t size, std::uint64_t at, int& error) override {
    if (at == failAt) {
      error = EIO;
      return -1;
    }
    if (at >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(size, bytes_.size() - at);
    std::memcpy(into, bytes_.data() + at, n);
    return static_cast<long long>(n);
  }
  // Makes the bytes up to `upTo` there; with `end`, all there are.
  void release(std::uint64_t upTo, bool end) {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = std::min<std::uint64_t>(upTo, bytes_.size());
    ended_ = end;
    changed_.notify_all();
  }
  std::uint64_t failAt = ~std::uint64_t{0};

 private:
  std::string bytes_;
  bool growing_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t released_ = 0;
  bool ended_ = false;
};

run::FormMaker lfToCrLf() {
  return []() { return std::make_unique<run::LfToCrLf>(); };
}

std::string lines(std::size_t size) {
  std::string s;
  for (std::size_t i = 0; s.size() < size; ++i)
    s += "line " + std::to_string(i) + ";" + std::string(i % 70, 'x') + "\n";
  s.resize(size);
  return s;
}

std::string withCrLf(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

TEST(BlockPipelineTest, TurnsTheBytesInTheirOrder) {
  constexpr std::size_t kB = BlockPipeline::kBlock;
  for (std::size_t size : {std::size_t{0}, std::size_t{1000}, kB, 3 * kB, 3 * kB + 17}) {
    for (unsigned threads : {1U, 4U}) {
      for (std::uint64_t from : {std::uint64_t{0}, std::uint64_t{3}}) {
        SCOPED_TRACE(std::to_string(size) + " bytes, " + std::to_string(threads) + " threads, from " +
                     std::to_string(from));
        const std::string bytes = lines(size);
        MemoryInput input(bytes);
        std::string out;
        BlockPipeline p(input, from, lfToCrLf(), [&](std::string_view b) {
          out.append(b);
          return 0;
        });
        run::StreamResult r = p.run(threads);
        EXPECT_EQ(r.error, 0);
        EXPECT_FALSE(r.refused);
        const std::string expected = withCrLf(bytes.substr(std::min<std::size_t>(from, size)));
        EXPECT_EQ(out, expected);
        EXPECT_EQ(r.written, expected.size());
        EXPECT_EQ(p.taken(), size - std::min<std::size_t>(from, size));
      }
    }
  }
}

TEST(BlockPipelineTest, FollowsBytesThatComeInSteps) {
  constexpr std::size_t kB = BlockPipeline::kBlock;
  const std::string bytes = lines(5 * kB + 123);
  MemoryInput input(bytes, true);
  std::string out;
  BlockPipeline p(input, 0, lfToCrLf(), [&](std::string_view b) {
    out.append(b);
    return 0;
  });
  p.start(3);
  // Steps that end inside blocks and on their ends; the end comes last.
  for (std::uint64_t upTo : {kB / 2, kB, 3 * kB + 5, 5 * kB}) input.release(upTo, false);
  input.release(bytes.size(), true);
  run::StreamResult r = p.wait();
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(out, withCrLf(bytes));
  EXPECT_EQ(p.taken(), bytes.size());
}

TEST(BlockPipelineTest, EndsWithWhatStoppedIt) {
  constexpr std::size_t kB = BlockPipeline::kBlock;
  struct Case {
    const char* name;
    std::string bytes;
    std::uint64_t failRead;
    int failWrite;  // the write that fails, counted from 1; 0 for none
    bool stop;
    int error;
    bool readFailed;
    bool refused;
  };
  std::string crLate = lines(3 * kB);
  crLate[2 * kB + 5] = '\r';
  const Case cases[] = {
      {"a CR in a later block", crLate, ~std::uint64_t{0}, 0, false, 0, false, true},
      {"a read that fails", lines(3 * kB), kB, 0, false, EIO, true, false},
      {"a write that fails", lines(3 * kB), ~std::uint64_t{0}, 2, false, ENOSPC, false, false},
      {"a stop", lines(3 * kB), ~std::uint64_t{0}, 0, true, EINTR, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryInput input(c.bytes);
    input.failAt = c.failRead;
    int writes = 0;
    BlockPipeline p(
        input, 0, lfToCrLf(), [&](std::string_view) { return ++writes == c.failWrite ? ENOSPC : 0; },
        [&]() { return c.stop; });
    run::StreamResult r = p.run(3);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.readFailed, c.readFailed);
    EXPECT_EQ(r.refused, c.refused);
    EXPECT_LT(p.taken(), c.bytes.size());
  }
}

}  // namespace
