// The fast paths against plain reference loops over random inputs: the byte
// scans, the field walker with and without padding, the data pass's walk
// (wide where the processor allows), the line reader over a
// file delivered in random pieces, and lines built in place against
// writeLine. Every input must give the same bytes and the same error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fields/field_walker.hpp"
#include "platform/signals.hpp"
#include "runtime/byte_scan.hpp"
#include "runtime/channel_writes.hpp"
#include "runtime/line_batch.hpp"
#include "runtime/run_end.hpp"
#include "runtime/text_channel.hpp"

#include "reference_rules.hpp"
#include "scan_forms.hpp"
#include "support/fault_files.hpp"

namespace {

using testing_support::Call;
using testing_support::FaultFiles;

// Bytes drawn mostly from those the scans and the walk look at.
std::string randomBytes(std::mt19937& rng, std::size_t size) {
  static constexpr char kAlphabet[] = {';', ';', '"', '"', ' ', ' ', 13, 10, 0, 26, 'a', 'b', 'Q', 'x', '\t', '\xE4'};
  std::string s(size, ' ');
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 1);
  std::uniform_int_distribution<int> any(0, 255);
  for (char& c : s) c = rng() % 8 == 0 ? static_cast<char>(any(rng)) : kAlphabet[pick(rng)];
  return s;
}

TEST(ScanDifferential, ScansMatchPlainLoops) {
  std::mt19937 rng(1);
  for (int round = 0; round < 3000; ++round) {
    std::string buf = randomBytes(rng, 1 + rng() % 300);
    // Stop bytes are rare in real lines: thin them out in half the rounds.
    if (round % 2 == 0)
      for (char& c : buf)
        if ((c == 13 || c == 0 || c == 26) && rng() % 16 != 0) c = 'z';
    std::size_t from = rng() % buf.size();
    std::size_t to = from + rng() % (buf.size() - from + 1);
    const char* first = buf.data() + from;
    const char* last = buf.data() + to;
    SCOPED_TRACE("round " + std::to_string(round));

    const char* stop = first;
    while (stop < last && *stop != 13 && *stop != 0 && *stop != 26) ++stop;
    EXPECT_EQ(runtime::findLineStop(first, last), stop);
#if defined(VELDRAK_AVX2_TARGET)
    if (runtime::hasAvx2()) {
      EXPECT_EQ(runtime::findLineStopWide(first, last), stop);
      if (from + 64 <= buf.size()) {
        runtime::WindowMasks wide = runtime::windowMasks64Wide(first, ';');
        std::uint64_t stops = 0, matches = 0;
        for (unsigned i = 0; i < 64; ++i) {
          stops |= std::uint64_t{first[i] == 13 || first[i] == 0 || first[i] == 26} << i;
          matches |= std::uint64_t{first[i] == ';'} << i;
        }
        EXPECT_EQ(wide.stops, stops);
        EXPECT_EQ(wide.matches, matches);
        EXPECT_EQ(wide.count, runtime::countBits64(matches));
      }
    }
#endif

    std::size_t count = 0;
    for (const char* p = first; p < last; ++p) count += *p == ';';
    EXPECT_EQ(runtime::countByte(first, last, ';'), count);

    std::size_t size = to - from;
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < size && i < 64; ++i) mask |= std::uint64_t{first[i] == ';'} << i;
    EXPECT_EQ(runtime::byteMask64(first, size, size, ';'), mask);
    std::string padded(first, size);
    padded.append(64, ';');  // padding bytes that would count if they were read
    EXPECT_EQ(runtime::byteMask64(padded.data(), size, size + 64, ';'), mask);
  }
}

// The walk as the rules state it, dropping field `drop`.
std::optional<std::string> referenceRebuild(const std::string& line, std::int64_t drop) {
  return reference::rebuild(line, [drop](long long index, std::string_view) { return index != drop; });
}

// Runs the walker; nullopt when it raised 5.
template <class Walk>
std::optional<std::string> walked(Walk walk) {
  try {
    return walk();
  } catch (const runtime::RunEnded& end) {
    EXPECT_EQ(end.number, 5);
    return std::nullopt;
  }
}

// The data pass's walk, with `pad` in the bytes before and after the line
// that it may read but must not take for the line's.
std::optional<std::string> droppedWalk(const std::string& line, std::int64_t drop, char pad, std::vector<char>& out) {
  std::string buffer = std::string(runtime::kLineHeadroom, pad) + line + std::string(runtime::kLinePadding, pad);
  return walked([&] {
    std::string_view in(buffer.data() + runtime::kLineHeadroom, line.size());
    fields::DataWalk walk(drop, runtime::kLinePadding, runtime::kLineHeadroom);
    std::size_t n = walk.walkLine(in, out.data());
    return std::string(out.data(), n);
  });
}

// The survey, the line reader and the data pass's walk each have a plain
// form and, where the processor allows, a wide one: both are run.
class ScanForms : public ScanFormTest {};

INSTANTIATE_TEST_SUITE_P(ScanDifferential, ScanForms, ::testing::Values(false, true), scanFormName);

TEST_P(ScanForms, WalkerMatchesTheRules) {
  std::mt19937 rng(2);
  std::vector<char> out(fields::kRebuildRoom);
  for (int round = 0; round < 4000; ++round) {
    // Mostly short lines; some long ones, and some of many short fields that
    // end near the length limit once the quote characters are added.
    std::size_t size = round % 50 == 0 ? 16000 + rng() % 16000 : rng() % 200;
    std::string line = randomBytes(rng, size);
    if (round % 50 == 25) line = std::string(10900 + rng() % 40, ';');
    // Around the longest line the wide walk takes.
    if (round % 50 == 10) line = randomBytes(rng, fields::kWideLine - 40 + rng() % 80);
    auto drop = static_cast<std::int64_t>(rng() % 6);
    SCOPED_TRACE("round " + std::to_string(round) + ", size " + std::to_string(line.size()));
    auto keep = [drop](std::int64_t index, std::string_view) { return index != drop; };

    std::optional<std::string> expected = referenceRebuild(line, drop);
    std::string buffer = line + std::string(runtime::kLinePadding, '"');  // padding that must not count
    EXPECT_EQ(walked([&] {
                std::string_view in(buffer.data(), line.size());
                std::size_t n = fields::rebuildInto(in, keep, out.data(), runtime::kLinePadding);
                return std::string(out.data(), n);
              }),
              expected);
    EXPECT_EQ(walked([&] {
                std::string s;
                return std::string(fields::rebuildLine(line, keep, s));
              }),
              expected);
    EXPECT_EQ(droppedWalk(line, drop, '"', out), expected);
  }
}

// Lines of short fields, 0 to 20 bytes, whose ends are runs of blanks and
// quote characters: the trims at both ends, near the line's start and its
// end, and padding of blanks, quote characters and separators that must not
// count.
TEST_P(ScanForms, WalkerMatchesTheRulesOnBlankAndQuoteEdges) {
  std::mt19937 rng(4);
  std::vector<char> out(fields::kRebuildRoom);
  static constexpr char kEdge[] = {' ', ' ', ' ', '"', 'a'};
  for (int round = 0; round < 6000; ++round) {
    std::string line;
    for (std::size_t fieldCount = 1 + rng() % 12, f = 0; f < fieldCount; ++f) {
      if (f > 0) line += ';';
      std::size_t length = rng() % 21;
      std::string field(length, ' ');
      for (std::size_t i = 0; i < length; ++i) {
        bool edge = i < 10 || length - i <= 10;
        field[i] = edge && rng() % 4 != 0 ? kEdge[rng() % sizeof kEdge] : "xyQ\t"[rng() % 4];
      }
      line += field;
    }
    auto drop = static_cast<std::int64_t>(rng() % 4);
    SCOPED_TRACE("round " + std::to_string(round) + ", line [" + line + "]");
    auto keep = [drop](std::int64_t index, std::string_view) { return index != drop; };
    std::optional<std::string> expected = referenceRebuild(line, drop);
    for (char pad : {' ', '"', ';'}) {
      std::string buffer = line + std::string(runtime::kLinePadding, pad);
      EXPECT_EQ(walked([&] {
                  std::string_view in(buffer.data(), line.size());
                  std::size_t n = fields::rebuildInto(in, keep, out.data(), runtime::kLinePadding);
                  return std::string(out.data(), n);
                }),
                expected);
      EXPECT_EQ(droppedWalk(line, drop, pad, out), expected);
    }
  }
}

// A batch of consecutive lines walked after one classification of them all:
// each line as the rules say, whatever stands between the lines (their
// ends, blanks, quote characters, separators), with lines past the batch's
// reach or too long for the wide walk among them.
TEST_P(ScanForms, BatchWalkMatchesTheRules) {
  std::mt19937 rng(12);
  std::vector<char> out(fields::kRebuildRoom);
  static constexpr char kEdge[] = {' ', ' ', ' ', '"', ';', 'a'};
  static constexpr char kBetween[] = {'\r', '\n', ' ', '"', ';'};
  for (int round = 0; round < 300; ++round) {
    const std::size_t count = 1 + rng() % 80;
    std::string buffer(runtime::kLineHeadroom, kBetween[rng() % sizeof kBetween]);
    std::vector<std::pair<std::size_t, std::size_t>> places;
    for (std::size_t i = 0; i < count; ++i) {
      std::string line;
      const auto shape = rng() % 40;
      if (shape == 0) {
        line = randomBytes(rng, fields::kWideLine - 20 + rng() % 40);  // around the wide walk's limit
      } else if (shape < 4) {
        line = randomBytes(rng, rng() % 1500);
      } else {
        for (std::size_t f = 0, fields = 1 + rng() % 12; f < fields; ++f) {
          if (f > 0) line += ';';
          for (std::size_t k = 0, length = rng() % 12; k < length; ++k)
            line += rng() % 3 != 0 ? kEdge[rng() % sizeof kEdge] : "xyQ"[rng() % 3];
        }
      }
      places.emplace_back(buffer.size(), line.size());
      buffer += line;
      for (std::size_t k = 0, between = 1 + rng() % 2; k < between; ++k) buffer += kBetween[rng() % sizeof kBetween];
    }
    buffer += std::string(runtime::kLinePadding, kBetween[rng() % sizeof kBetween]);
    std::vector<std::string_view> lines;
    for (auto [at, size] : places) lines.emplace_back(buffer.data() + at, size);

    auto drop = static_cast<std::int64_t>(rng() % 5);
    std::vector<std::optional<std::string>> expected;
    for (std::string_view line : lines) expected.push_back(referenceRebuild(std::string(line), drop));
    fields::DataWalk walk(drop, runtime::kLinePadding, runtime::kLineHeadroom);
    walk.prepareBatch(lines.data(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE("round " + std::to_string(round) + ", line " + std::to_string(i) + " [" + std::string(lines[i]) +
                   "]");
      EXPECT_EQ(walked([&] {
                  std::size_t n = walk.walkNext(out.data());
                  return std::string(out.data(), n);
                }),
                expected[i]);
    }

    // The same batch in runs, as the data pass takes it: each run's lines
    // with their CR LF one after the other, a run ending after the line
    // that reaches its budget or before the first line left to
    // walkNext; a budget of 1 takes a line a run.
    walk.prepareBatch(lines.data(), lines.size());
    std::vector<char> runOut(2 * fields::kBatchBytes + fields::kRebuildRoom);
    for (std::size_t i = 0; i < lines.size();) {
      SCOPED_TRACE("round " + std::to_string(round) + ", run from line " + std::to_string(i));
      const std::size_t budget = rng() % 3 == 0 ? 1 : 1 + rng() % (2 * fields::kBatchBytes);
      const fields::BatchRebuilt run = walk.walkRun(runOut.data(), budget);
      if (run.lines == 0) {
        EXPECT_EQ(walked([&] {
                    std::size_t n = walk.walkNext(out.data());
                    return std::string(out.data(), n);
                  }),
                  expected[i]);
        ++i;
        continue;
      }
      std::string wanted;
      for (std::size_t k = i; k < i + run.lines; ++k) {
        ASSERT_TRUE(expected[k].has_value()) << "a line in a run would have raised 5";
        if (k + 1 < i + run.lines) { EXPECT_LT(wanted.size() + expected[k]->size() + 2, budget); }
        wanted += *expected[k] + "\r\n";
      }
      EXPECT_EQ(std::string(runOut.data(), run.bytes), wanted);
      // It stopped for the budget, or because the next line is not the run's.
      if (i + run.lines < lines.size() && run.bytes < budget) {
        EXPECT_EQ(walk.walkRun(runOut.data(), budget).lines, 0u);
      }
      i += run.lines;
    }
  }
}

// A request waiting stops a run before its next line, and the run goes on
// once it is taken.
TEST(BatchRun, StopsBeforeALineWhileARequestWaits) {
  std::string buffer(runtime::kLineHeadroom, '\n');
  std::vector<std::pair<std::size_t, std::size_t>> places;
  for (const char* line : {"a;b;c", "\" x \";y", ""}) {
    places.emplace_back(buffer.size(), std::strlen(line));
    buffer += line;
    buffer += "\r\n";
  }
  buffer.append(runtime::kLinePadding, '\0');
  std::vector<std::string_view> lines;
  for (auto [at, size] : places) lines.emplace_back(buffer.data() + at, size);
  std::vector<char> out(fields::kBatchBytes + fields::kRebuildRoom);
  fields::DataWalk walk(2, runtime::kLinePadding, runtime::kLineHeadroom);
  walk.prepareBatch(lines.data(), lines.size());
  platform::latchKeyRequests(platform::kBreakRequest);
  const fields::BatchRebuilt stopped = walk.walkRun(out.data(), fields::kBatchBytes);
  platform::takeKeyRequests();
  EXPECT_EQ(stopped.lines, 0u);
  const fields::BatchRebuilt run = walk.walkRun(out.data(), fields::kBatchBytes);
#if defined(VELDRAK_AVX2_TARGET)
  if (runtime::useAvx2) {
    EXPECT_EQ(run.lines, 3u);
    EXPECT_EQ(std::string(out.data(), run.bytes), "\"a\";\"c\"\r\n\"x\"\r\n\"\"\r\n");
  }
#endif
  if (!runtime::useAvx2) {
    EXPECT_EQ(run.lines, 0u);  // no classification: every line by itself
  }
}

// The input in memory, handed out in reads of random sizes.
void readInRandomPieces(FaultFiles& files) {
  std::mt19937 rng(3);
  std::vector<std::size_t> sizes(1009);
  for (std::size_t& size : sizes) size = 1 + rng() % 70000;
  files.readInPieces(std::move(sizes));
}

// The sizes of the writes logged from entry `from` on, in order.
std::vector<std::size_t> writesFrom(const FaultFiles& files, std::size_t from) {
  std::vector<std::size_t> sizes;
  for (std::size_t i = from; i < files.log().size(); ++i)
    if (files.log()[i].call == Call::write) sizes.push_back(files.log()[i].size);
  return sizes;
}

TEST_P(ScanForms, LineReaderMatchesTheRules) {
  FaultFiles files;
  readInRandomPieces(files);
  std::mt19937 rng(4);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Lines of many lengths, some across block ends, with the stop bytes in them.
    std::string& input = files.files["IN"];
    input.clear();
    while (input.size() < 600000) {
      std::size_t length = rng() % 8 == 0 ? rng() % 30000 : rng() % 120;
      std::string bytes = randomBytes(rng, length);
      for (char& c : bytes)
        if ((c == 13 || c == 26) && rng() % 64 != 0) c = 'y';
      input += bytes;
      input += rng() % 4 == 0 ? "\r" : "\r\n";
    }
    if (round % 3 == 0) input += "\x1a tail after the end mark";
    const reference::Lines rules = reference::readLines(input);
    ASSERT_FALSE(rules.tooLong);
    const std::vector<std::string>& expected = rules.lines;

    std::vector<std::string> got;
    runtime::openChannel("I", 1, "IN");
    while (!runtime::atEnd(1)) {
      std::string_view line = runtime::readLine(1);
      // The padding behind the line may be read.
      volatile char behind = line.data()[line.size() + runtime::kLinePadding - 1];
      (void)behind;
      got.emplace_back(line);
    }
    runtime::closeChannels({1});
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "line " << i;
  }
}

// The separators of each line readLine delivers, and the error that ended
// the reading, if any (0 when the data simply ran out).
struct CountedLines {
  std::vector<std::int64_t> counts;
  int error = 0;
};

CountedLines countedByReadLine() {
  CountedLines result;
  runtime::openChannel("I", 1, "IN");
  try {
    while (!runtime::atEnd(1)) {
      std::string_view line = runtime::readLine(1);
      result.counts.push_back(
          static_cast<std::int64_t>(runtime::countByte(line.data(), line.data() + line.size(), ';')));
    }
  } catch (const runtime::RunEnded& end) { result.error = end.number; }
  runtime::closeChannels({1});
  return result;
}

// Short and long lines with every byte the rules treat apart: CR alone, LF
// CR inside a line, NUL, a byte 26 now and then, lines at the length limit
// and one past it (in every fourth round), and a last line without a line
// end (in every other).
std::string ruleTestInput(std::mt19937& rng, int round) {
  std::string input;
  while (input.size() < 300000) {
    std::size_t length = rng() % 6 == 0 ? rng() % 2000 : rng() % 60;
    if (rng() % 40 == 0) length = 32766 + (round % 4 == 3 ? rng() % 2 : 0);
    std::string bytes = randomBytes(rng, length);
    // Stop bytes thinned out so that lines run long; a byte 26 ends the
    // data, so it is rarer still.
    for (char& c : bytes)
      if ((c == 0 || c == 13 || c == 26) && rng() % (length > 30000 ? 100000 : c == 26 ? 20000 : 24) != 0) c = 'y';
    input += bytes;
    input += rng() % 4 == 0 ? "\r" : "\r\n";
  }
  if (round % 2 == 0) input.resize(input.size() - 1 - rng() % 5);
  return input;
}

// Every line delivered until the end, and the error that ended the reading
// (0 when the data ran out); with `batches`, the lines takeLines gives are
// taken first, each batch of a random size and byte limit.
struct DeliveredLines {
  std::vector<std::string> lines;
  int error = 0;
  std::size_t batched = 0;
};

DeliveredLines deliveredLines(std::mt19937* batches) {
  DeliveredLines result;
  std::string_view batch[300];
  runtime::openChannel("I", 1, "IN");
  try {
    while (!runtime::atEnd(1)) {
      std::size_t taken = 0;
      if (batches) {
        // Batches of up to 300 lines, now and then cut short by a limit of bytes.
        const std::size_t most = (*batches)() % 300;
        const std::size_t limit = (*batches)() % 4 == 0 ? (*batches)() % 3000 : 64 * 1024;
        taken = runtime::takeLines(1, batch, most, limit);
      }
      for (std::size_t i = 0; i < taken; ++i) {
        // The padding behind each line may be read, and the headroom before it.
        volatile char behind = batch[i].data()[batch[i].size() + runtime::kLinePadding - 1];
        volatile char before = batch[i].data()[-static_cast<std::ptrdiff_t>(runtime::kLineHeadroom)];
        (void)behind;
        (void)before;
        result.lines.emplace_back(batch[i]);
      }
      result.batched += taken;
      if (taken == 0) result.lines.emplace_back(runtime::readLine(1));
    }
  } catch (const runtime::RunEnded& end) { result.error = end.number; }
  runtime::closeChannels({1});
  return result;
}

TEST_P(ScanForms, BatchesMatchTheLinesRead) {
  FaultFiles files;
  readInRandomPieces(files);
  std::mt19937 rng(8);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    files.files["IN"] = ruleTestInput(rng, round);
    DeliveredLines expected = deliveredLines(nullptr);
    DeliveredLines got = deliveredLines(&rng);
    ASSERT_EQ(got.lines.size(), expected.lines.size());
    for (std::size_t i = 0; i < got.lines.size(); ++i) ASSERT_EQ(got.lines[i], expected.lines[i]) << "line " << i;
    EXPECT_EQ(got.error, expected.error);
    EXPECT_GT(got.batched, got.lines.size() / 2) << "most lines are taken in batches";
  }
}

TEST_P(ScanForms, BlockCountsMatchTheLinesRead) {
  FaultFiles files;
  readInRandomPieces(files);
  std::mt19937 rng(6);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    files.files["IN"] = ruleTestInput(rng, round);
    CountedLines expected = countedByReadLine();

    CountedLines got;
    std::int64_t inBlocks = 0;
    runtime::openChannel("I", 1, "IN");
    try {
      while (!runtime::atEnd(1)) {
        std::size_t limit = rng() % 3 == 0 ? rng() % 300 : 64 * 1024;
        runtime::LineTally block = runtime::countLines(1, ';', limit);
        std::size_t from = got.counts.size();
        if (block.lines == 0) {
          std::string_view line = runtime::readLine(1);
          got.counts.push_back(
              static_cast<std::int64_t>(runtime::countByte(line.data(), line.data() + line.size(), ';')));
          continue;
        }
        // The block's figures must be those of the lines it stands for.
        ASSERT_LE(from + static_cast<std::size_t>(block.lines), expected.counts.size());
        auto first = expected.counts.begin() + static_cast<std::ptrdiff_t>(from);
        auto [fewest, most] = std::minmax_element(first, first + block.lines);
        ASSERT_EQ(block.fewest, *fewest) << "block from line " << from;
        ASSERT_EQ(block.most, *most) << "block from line " << from;
        got.counts.insert(got.counts.end(), first, first + block.lines);
        inBlocks += block.lines;
      }
    } catch (const runtime::RunEnded& end) { got.error = end.number; }
    runtime::closeChannels({1});
    EXPECT_EQ(got.counts, expected.counts);
    EXPECT_EQ(got.error, expected.error);
    EXPECT_GT(inBlocks, 0) << "no line was taken by a block";
  }
}

TEST(ScanDifferential, LinesBuiltInPlaceMatchWriteLine) {
  FaultFiles files;
  readInRandomPieces(files);
  std::mt19937 rng(5);
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) lines.push_back(randomBytes(rng, rng() % 10 == 0 ? rng() % 32767 : rng() % 100));

  runtime::openChannel("O", 2, "OUT");
  for (const std::string& line : lines) runtime::writeLine(2, line);
  runtime::closeChannels({2});
  const std::string byWriteLine = files.files["OUT"];

  std::size_t from = files.log().size();
  runtime::openChannel("O", 2, "OUT");
  for (const std::string& line : lines) {
    char* room = runtime::lineRoom(2);
    std::memcpy(room, line.data(), line.size());
    runtime::commitLine(2, line.size());
  }
  runtime::closeChannels({2});
  EXPECT_EQ(files.files["OUT"], byWriteLine);
  const std::vector<std::size_t> blocks = writesFrom(files, from);

  // Runs of lines built one after the other and stored at once, each run
  // ending at the line that reaches the budget or earlier: the same bytes
  // in the same blocks.
  from = files.log().size();
  runtime::openChannel("O", 2, "OUT");
  for (std::size_t i = 0; i < lines.size();) {
    char* room = runtime::lineRoom(2);
    const std::size_t budget = runtime::lineBudget(2);
    std::size_t used = 0;
    for (std::size_t most = 1 + rng() % 40; i < lines.size() && used < budget && most > 0; ++i, --most) {
      std::memcpy(room + used, lines[i].data(), lines[i].size());
      std::memcpy(room + used + lines[i].size(), "\r\n", 2);
      used += lines[i].size() + 2;
    }
    runtime::commitLines(2, used);
  }
  runtime::closeChannels({2});
  EXPECT_EQ(files.files["OUT"], byWriteLine);
  EXPECT_EQ(writesFrom(files, from), blocks);
}

}  // namespace
