// The passes computed ahead on worker threads, held against the rules: the
// start of the first line of a chunk, the survey's counts put together chunk
// by chunk at chunk sizes from one byte up (so that every line end, CR LF
// pair, LF CR and NUL lands on a chunk's edge), with no worker, one, and
// three, over a file read in pieces of every size.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ahead/ahead.hpp"
#include "ahead/data_ahead.hpp"
#include "ahead/survey_ahead.hpp"
#include "ahead/work_ahead.hpp"
#include "driver/statement_places.hpp"
#include "fields/field_walker.hpp"
#include "platform/files.hpp"
#include "platform/processors.hpp"
#include "reference_rules.hpp"
#include "runtime/byte_scan.hpp"
#include "runtime/channel_writes.hpp"
#include "runtime/line_batch.hpp"
#include "runtime/line_chunks.hpp"
#include "runtime/run_end.hpp"
#include "runtime/text_channel.hpp"
#include "scan_forms.hpp"
#include "support/fault_files.hpp"

namespace {

using testing_support::FaultFiles;

// Lines of every kind the rules treat apart, with runs of CR and LF between
// them: CR alone, CR LF, LF CR inside a line, CR CR LF, LF alone, NUL now
// and then, a byte 26 in some rounds, long lines in some.
std::string edgeInput(std::mt19937& rng, std::size_t size, bool withEnd) {
  static constexpr const char* kEnds[] = {"\r", "\r\n", "\r\n", "\r\n", "\n\r", "\r\r\n", "\n", "\r\n\r\n", "\n\n\r"};
  static constexpr char kBytes[] = {'a', 'b', ';', ';', '"', ' ', '\n', '\r', 'x', '\xE4'};
  std::string s;
  while (s.size() < size) {
    std::size_t length = rng() % 16 == 0 ? rng() % 3000 : rng() % 40;
    for (std::size_t i = 0; i < length; ++i) {
      char c = kBytes[rng() % sizeof kBytes];
      if (rng() % 500 == 0) c = '\0';
      s += c;
    }
    s += kEnds[rng() % (sizeof kEnds / sizeof kEnds[0])];
  }
  if (withEnd) s.insert(s.size() - rng() % std::min<std::size_t>(s.size(), 200), 1, '\x1a');
  if (rng() % 2 == 0) s.resize(s.size() - rng() % 3);
  return s;
}

TEST(ChunkEdges, FirstLineStartMatchesTheRules) {
  std::mt19937 rng(19);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string bytes = edgeInput(rng, 1 + rng() % 600, round % 5 == 0);
    std::string padded = bytes + std::string(runtime::kLinePadding, '\r');
    const std::vector<std::size_t> starts = reference::lineStarts(bytes);
    std::size_t dataEnd = std::min(bytes.find('\x1a'), bytes.size());
    const bool plain = bytes.find('\0') == std::string::npos && dataEnd == bytes.size();
    std::size_t known = 0;
    for (std::size_t at = 0; at <= dataEnd; ++at) {
      const std::size_t got = runtime::chunkLineStart(padded.data(), 0, at, bytes.size());
      auto first = std::lower_bound(starts.begin(), starts.end(), at);
      if (got == runtime::kStartUnknown) {
        // Unknown only where a NUL or a byte 26 may stand in the way, or no
        // line starts where it could be seen.
        EXPECT_TRUE(!plain || first == starts.end()) << "at " << at;
        continue;
      }
      ++known;
      if (first == starts.end()) {
        // No line starts from here on: the place found is where the data
        // ends, at its end or at a byte 26.
        EXPECT_TRUE(got == dataEnd || got == bytes.size()) << "at " << at << ": " << got;
        continue;
      }
      EXPECT_EQ(got, *first) << "at " << at;
    }
    EXPECT_GT(known, 0u);
  }
}

// The separators of each line by the rules, and the error that ends the
// survey (0 at the end of the data, 5 at a line too long).
struct Survey {
  std::vector<std::int64_t> counts;
  int error = 0;
};

Survey surveyByTheRules(const std::string& bytes) {
  Survey s;
  reference::Lines lines = reference::readLines(bytes);
  for (const std::string& line : lines.lines) s.counts.push_back(reference::separatorsIn(line));
  if (lines.tooLong) s.error = 5;
  return s;
}

// The survey's loop as the driver makes it, with the counts computed ahead;
// every block's figures are checked against the lines it stands for.
// `counted` runs once the loop is done, before the workers end.
Survey surveyAhead(int workers, std::size_t chunk, const Survey& expected, const std::function<void()>& counted = {}) {
  Survey got;
  runtime::openChannel("I", 1, "IN");
  try {
    ahead::SurveyAhead ahead(workers, workers, ';', chunk, chunk);
    while (!ahead.atEnd(1)) {
      runtime::LineTally block = ahead.countLines(1);
      if (block.lines == 0) {
        std::string_view line = runtime::readLine(1);
        got.counts.push_back(std::count(line.begin(), line.end(), ';'));
        continue;
      }
      const std::size_t from = got.counts.size();
      EXPECT_LE(from + static_cast<std::size_t>(block.lines), expected.counts.size());
      if (from + static_cast<std::size_t>(block.lines) > expected.counts.size()) break;
      auto first = expected.counts.begin() + static_cast<std::ptrdiff_t>(from);
      auto [fewest, most] = std::minmax_element(first, first + block.lines);
      EXPECT_EQ(block.fewest, *fewest) << "block from line " << from;
      EXPECT_EQ(block.most, *most) << "block from line " << from;
      got.counts.insert(got.counts.end(), first, first + block.lines);
    }
    if (counted) counted();
  } catch (const runtime::RunEnded& end) { got.error = end.number; }
  runtime::closeChannels({1});
  return got;
}

class SurveyForms : public ScanFormTest {};
INSTANTIATE_TEST_SUITE_P(WorkAhead, SurveyForms, ::testing::Values(false, true), scanFormName);

TEST_P(SurveyForms, CountsAheadMatchTheRules) {
  FaultFiles files;
  std::mt19937 rng(20);
  struct Case {
    std::size_t chunk;
    std::size_t size;  // small chunks on small files: a job each
  };
  const Case cases[] = {{1, 3000},   {2, 3000},    {3, 5000},      {5, 8000},           {17, 20000},
                        {64, 40000}, {100, 60000}, {4096, 400000}, {64 * 1024, 1500000}};
  for (const Case& c : cases) {
    for (int round = 0; round < 6; ++round) {
      std::string bytes = edgeInput(rng, c.size, round % 3 == 2);
      // A line past the length limit in one round of each.
      if (round == 4) bytes.insert(bytes.size() / 2, std::string(32767, 'L') + "\r\n");
      files.files["IN"] = bytes;
      // Reads in pieces, so that the buffer is filled anew at many places.
      if (round % 2 == 1)
        files.readInPieces({1 + rng() % 700, 1 + rng() % 70000, 512 * 1024});
      else
        files.readInPieces({});
      const Survey expected = surveyByTheRules(bytes);
      for (int workers : {0, 1, 3}) {
        // The workers count the channel's buffer, or read the file at offsets.
        for (bool offsets : {false, true}) {
          if (offsets && workers == 0) continue;
          SCOPED_TRACE("chunk " + std::to_string(c.chunk) + ", round " + std::to_string(round) + ", workers " +
                       std::to_string(workers) + (offsets ? ", reading at offsets" : ""));
          files.offsetReads = offsets;
          const Survey got = surveyAhead(workers, c.chunk, expected);
          EXPECT_EQ(got.counts, expected.counts);
          EXPECT_EQ(got.error, expected.error);
        }
      }
      files.offsetReads = false;
    }
  }
}

// Guards the wait found in use: the program's thread took the readers'
// chunks in order and waited for each, so that one reader the scheduler put
// off held up the whole survey. Here the first reads of the workers (one of
// them, or every one) are held until the counting is done, or until a
// generous deadline, which fails the test; the program's thread, which
// starts reading only once a worker is held, reads their chunks itself,
// and those that no job may read while a held one is under way (more than
// WorkAhead::kJobsKept chunks after it).
TEST(SurveyReaders, AReaderPutOffHoldsUpNoOne) {
  FaultFiles files;
  files.offsetReads = true;
  std::mt19937 rng(21);
  for (int held : {1, 1000}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::to_string(held) + " reads held, round " + std::to_string(round));
      const std::string bytes = edgeInput(rng, 1100000, round == 2);
      files.files["IN"] = bytes;
      const Survey expected = surveyByTheRules(bytes);
      std::mutex mutex;
      std::condition_variable changed;
      int holding = 0;
      int toHold = held;
      bool released = false;
      bool ranOut = false;
      const std::thread::id program = std::this_thread::get_id();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      files.beforeReadAt = [&](std::uint64_t) {
        std::unique_lock lock(mutex);
        if (std::this_thread::get_id() == program) {
          if (!changed.wait_until(lock, deadline, [&] { return holding > 0; })) ranOut = true;
          return;
        }
        if (toHold == 0) return;
        --toHold;
        ++holding;
        changed.notify_all();
        if (!changed.wait_until(lock, deadline, [&] { return released; })) ranOut = true;
      };
      const Survey got = surveyAhead(3, 4096, expected, [&] {
        std::lock_guard lock(mutex);
        EXPECT_FALSE(ranOut) << "the survey waited for a reader held";
        EXPECT_GT(holding, 0);
        released = true;
        changed.notify_all();
      });
      files.beforeReadAt = nullptr;
      EXPECT_EQ(got.counts, expected.counts);
      EXPECT_EQ(got.error, expected.error);
    }
  }
}

// The output the rules give for every line of `bytes` without field `drop`,
// up to a line that cannot be read or rebuilt, and that line's error.
struct Rebuilt {
  std::string out;
  std::size_t lines = 0;
  int error = 0;
};

Rebuilt rebuiltByTheRules(const std::string& bytes, std::int64_t drop) {
  Rebuilt r;
  const reference::Lines lines = reference::readLines(bytes);
  for (const std::string& line : lines.lines) {
    auto rebuilt = reference::rebuild(line, [drop](long long index, std::string_view) { return index != drop; });
    if (!rebuilt) {
      r.error = 5;
      return r;
    }
    r.out += *rebuilt + "\r\n";
    ++r.lines;
  }
  if (lines.tooLong) r.error = 5;
  return r;
}

// The data pass's loop as the driver makes it: the lines rebuilt ahead in
// runs, the rest read and walked one by one; `lines` lines, or up to an error.
struct Stored {
  std::string out;
  std::vector<std::size_t> writes;  // the sizes of the output's writes, in order
  int error = 0;
  std::size_t lineByLine = 0;  // lines the line reader took
};

Stored storeAhead(FaultFiles& files, int workers, std::size_t chunk, std::int64_t drop, std::size_t lines) {
  Stored got;
  files.files["OUT"] = "";
  const std::size_t logged = files.log().size();
  runtime::openChannel("I", 1, "IN");
  runtime::openChannel("O", 3, "OUT");
  try {
    ahead::DataAhead ahead(workers, chunk, drop);
    EXPECT_EQ(ahead.active(), workers > 0 && runtime::useAvx2);
    fields::DataWalk walk(drop, runtime::kLinePadding, runtime::kLineHeadroom);
    std::size_t left = lines;
    while (left > 0) {
      const fields::BatchRebuilt run = ahead.active() ? ahead.buildRun(1, 3, left) : fields::BatchRebuilt{};
      if (run.lines > 0) {
        EXPECT_LE(run.lines, left);
        runtime::commitLinesAt(3, run.bytes, driver::kDataWrite);
        left -= run.lines;
        continue;
      }
      const std::string_view line = runtime::readLine(1);
      const std::size_t size = walk.walkLine(line, runtime::lineRoom(3));
      runtime::commitLine(3, size);
      --left;
      ++got.lineByLine;
    }
  } catch (const runtime::RunEnded& end) { got.error = end.number; }
  runtime::closeChannels({});
  got.out = files.files["OUT"];
  for (std::size_t i = logged; i < files.log().size(); ++i)
    if (files.log()[i].call == testing_support::Call::write) got.writes.push_back(files.log()[i].size);
  return got;
}

TEST_P(SurveyForms, LinesRebuiltAheadMatchTheRulesAndTheWritesOfOneThread) {
  FaultFiles files;
  std::mt19937 rng(21);
  const std::size_t chunks[] = {1, 2, 3, 7, 64, 500, 4096, 32 * 1024};
  for (std::size_t chunk : chunks) {
    for (int round = 0; round < 6; ++round) {
      const std::size_t size = chunk < 64 ? 6000 : chunk < 4096 ? 60000 : 1200000;
      std::string bytes = edgeInput(rng, size, round == 3);
      // Lines rebuilt to 8 bytes each: one ends right at the end of every
      // block of the output, which ends a run there.
      if (round == 5) {
        bytes.clear();
        for (std::size_t i = 0; i < size / 6; ++i) bytes += "abcd\r\n";
      }
      // A line the wide walk leaves (longer than 8,192 bytes) in one round,
      // and one whose rebuilt form passes the longest text in another.
      if (round == 1) bytes.insert(bytes.size() / 3, std::string(9000, 'w') + ";x\r\n");
      if (round == 4) bytes.insert(bytes.size() / 2, std::string(11000, ';') + "\r\n");
      // A run of such lines between short ones: the workers sit it out, and
      // take the short lines again after it.
      if (round == 2 && chunk >= 4096) {
        std::string run;
        for (std::size_t i = 0; i < 60; ++i) run += std::string(9000 + i, 'l') + ";" + std::to_string(i) + "\r\n";
        bytes.insert(bytes.size() / 3, run);
      }
      files.files["IN"] = bytes;
      if (round % 2 == 1)
        files.readInPieces({1 + rng() % 5000, 1 + rng() % 200000, 512 * 1024});
      else
        files.readInPieces({});
      const std::int64_t drop = 1 + static_cast<std::int64_t>(rng() % 3);
      const Rebuilt expected = rebuiltByTheRules(bytes, drop);
      const std::size_t lines = expected.lines + (expected.error != 0 ? 1 : 0);
      const Stored alone = storeAhead(files, 0, chunk, drop, lines);
      EXPECT_EQ(alone.out, expected.out) << "chunk " << chunk << ", round " << round;
      EXPECT_EQ(alone.error, expected.error);
      for (int workers : {1, 3}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk) + ", round " + std::to_string(round) + ", workers " +
                     std::to_string(workers));
        const Stored got = storeAhead(files, workers, chunk, drop, lines);
        EXPECT_EQ(got.out, expected.out);
        EXPECT_EQ(got.error, expected.error);
        EXPECT_EQ(got.writes, alone.writes) << "the output's blocks differ";
      }
    }
  }
}

TEST(WorkAhead, TheWorkersTakeTheShortLinesAgainAfterALongRun) {
  // A run of lines too long for the wide walk, past the first 16 chunks of
  // a block, stops the workers at each of them, and they sit out the
  // hand-outs meanwhile. After it the short lines are the chunks' again:
  // the line reader takes the long lines and next to nothing else.
  if (!runtime::useAvx2) GTEST_SKIP() << "no wide walk, no work ahead";
  FaultFiles files;
  std::string bytes;
  for (int i = 0; i < 90000; ++i) bytes += "ab;cd;" + std::to_string(i) + "\r\n";
  std::string run;
  for (std::size_t i = 0; i < 60; ++i) run += std::string(9000 + i, 'l') + ";" + std::to_string(i) + "\r\n";
  bytes.insert(bytes.find('\n', 700 * 1024) + 1, run);
  files.files["IN"] = bytes;
  files.readInPieces({});
  const Rebuilt expected = rebuiltByTheRules(bytes, 2);
  for (int workers : {1, 3}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    const Stored got = storeAhead(files, workers, 32 * 1024, 2, expected.lines);
    EXPECT_EQ(got.out, expected.out);
    EXPECT_LE(got.lineByLine, 60u + 4u) << "short lines went to the line reader";
  }
}

TEST(WorkAhead, RunsEveryJobFinishedOnceAndNoJobDroppedLater) {
  struct Counted {
    std::vector<int> runs = std::vector<int>(5000, 0);
  } counted;
  for (int workers : {1, 2, 4}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    std::fill(counted.runs.begin(), counted.runs.end(), 0);
    ahead::WorkAhead pool;
    ASSERT_TRUE(pool.start(
        workers,
        [](void* context, std::uint64_t job, int) {
          ++static_cast<Counted*>(context)->runs[static_cast<std::size_t>(job)];
        },
        &counted));
    // Posted in steps of up to the most that may wait, finished in order as
    // the passes do; in every third step only half are, and the rest dropped.
    std::vector<int> afterDrop(counted.runs.size(), -1);
    std::uint64_t next = 0;
    for (int step = 0; next < counted.runs.size(); ++step) {
      const std::uint64_t upTo =
          std::min<std::uint64_t>(next + 1 + next % ahead::WorkAhead::kMostPending, counted.runs.size());
      pool.post(upTo);
      const std::uint64_t finishTo = step % 3 == 2 ? next + (upTo - next) / 2 : upTo;
      for (; next < finishTo; ++next) {
        pool.finish(next);
        EXPECT_EQ(counted.runs[static_cast<std::size_t>(next)], 1) << "job " << next;
      }
      if (finishTo < upTo) {
        pool.drop();
        for (; next < upTo; ++next) afterDrop[next] = counted.runs[next];
      }
    }
    pool.stop();
    for (std::size_t job = 0; job < afterDrop.size(); ++job)
      if (afterDrop[job] >= 0) {
        EXPECT_LE(afterDrop[job], 1) << "job " << job;
        EXPECT_EQ(counted.runs[job], afterDrop[job]) << "job " << job << " ran after it was dropped";
      }
  }
  ahead::WorkAhead none;
  EXPECT_FALSE(none.start(0, nullptr, nullptr));
}

TEST(WorkAhead, AJobAWorkerHoldsIsGivenUpNotWaitedFor) {
  // Job 0 holds its worker until released; jobs 1 and 2 are left for
  // whoever takes them.
  struct Held {
    std::atomic<bool> taken{false};
    std::atomic<bool> release{false};
    std::atomic<int> ranOn[3] = {-1, -1, -1};
  } held;
  ahead::WorkAhead pool;
  ASSERT_TRUE(pool.start(
      1,
      [](void* context, std::uint64_t job, int worker) {
        auto& h = *static_cast<Held*>(context);
        h.ranOn[job].store(worker);
        if (job != 0) return;
        h.taken.store(true);
        h.taken.notify_all();
        h.release.wait(false);
      },
      &held));
  pool.post(1);
  held.taken.wait(false);
  pool.post(2);
  EXPECT_FALSE(pool.finishUnlessLate(0)) << "the worker's job is under way";
  EXPECT_FALSE(pool.done(0));
  EXPECT_TRUE(pool.finishUnlessLate(1)) << "a job no worker took runs here";
  EXPECT_EQ(held.ranOn[1].load(), 1) << "on the program's thread";
  pool.post(3);
  EXPECT_EQ(pool.dropUntaken(), 2u) << "job 2 is given up, job 0 left to its worker";
  EXPECT_FALSE(pool.done(0));
  EXPECT_TRUE(pool.done(2));
  held.release.store(true);
  held.release.notify_all();
  pool.finish(0);
  EXPECT_TRUE(pool.done(0));
  EXPECT_EQ(held.ranOn[0].load(), 0);
  pool.stop();
  EXPECT_EQ(held.ranOn[2].load(), -1) << "a job given up never runs";
}

TEST(WorkAhead, NoWorkerStartsForASmallTable) {
  // Guards a cost found in use: a 1 KB table started the survey's readers
  // and the data pass's workers, about 9 ms of processor time for nothing.
  const std::uint64_t least = ahead::kLeastBytesForWorkers;
  for (std::uint64_t bytes : {std::uint64_t{0}, std::uint64_t{1000}, least - 1}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(ahead::workersWorthStarting(bytes), 0);
    EXPECT_EQ(ahead::surveyWorkersWorthStarting(bytes), 0);
  }
  // From the least on, and where the size is unknown (a pipe), the
  // processors alone decide.
  EXPECT_EQ(ahead::workersWorthStarting(least), ahead::workersWorthStarting(platform::kUnknownSize));
  EXPECT_EQ(ahead::surveyWorkersWorthStarting(least), ahead::surveyWorkersWorthStarting(platform::kUnknownSize));
  if (ahead::processorsForPasses() > 1) { EXPECT_GT(ahead::workersWorthStarting(least), 0); }
}

TEST(WorkAhead, ProcessorsAreSharedOutAsMeasured) {
  // The figures each thread's count was measured at: one worker on two or
  // three processors, the movers spinning from three on, a block read in
  // more pieces only beside the most workers.
  struct Case {
    int processors, mostWorkers;
    int workers, surveyReaders, readPieces;
    bool moversSpin, fourSpin;
  };
  const Case cases[] = {
      {1, 4, 0, 0, 1, false, false}, {2, 4, 1, 2, 1, false, false}, {3, 4, 1, 2, 1, true, false},
      {4, 4, 1, 2, 1, true, false},  {7, 4, 4, 4, 1, true, true},   {8, 4, 4, 4, 2, true, true},
      {15, 4, 4, 7, 4, true, true},  {64, 4, 4, 8, 4, true, true},  {15, 0, 0, 0, 4, true, true},
      {15, 2, 2, 4, 4, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.processors << " processors, at most " << c.mostWorkers << " workers");
    const platform::ProcessorBudget b = platform::processorBudget(c.processors, c.mostWorkers);
    EXPECT_EQ(b.workers, c.workers);
    EXPECT_EQ(b.surveyReaders, c.surveyReaders);
    EXPECT_EQ(b.readPieces, c.readPieces);
    EXPECT_EQ(b.moversSpin, c.moversSpin);
    EXPECT_EQ(b.workersSpin(4), c.fourSpin);
  }
}

}  // namespace
