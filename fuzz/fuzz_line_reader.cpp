// The line reader over arbitrary bytes, delivered by the file service in
// arbitrary pieces, held line by line against the rules as written out
// plainly in the reference reader.
//
// Input: byte 0 holds the flags (bit 0: test the end before every read, as
// the survey does; bit 1: repeat the bytes to past the longest line; bit 2:
// count the lines a block at a time as the survey does, its bits 3 to 7
// giving the block's limit; with bit 3 set too, the lines are taken in
// batches as the data pass takes them instead), bytes 1 to 16 give eight piece sizes that the
// reads cycle through, the rest is the file. An input of odd length runs the
// wide scans where the processor has them, one of even length the plain ones.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reference_rules.hpp"
#include "runtime/byte_scan.hpp"
#include "runtime/line_batch.hpp"
#include "runtime/run_end.hpp"
#include "runtime/text_channel.hpp"
#include "support/fault_files.hpp"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "line reader: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 17) return 0;
  runtime::useAvx2 = runtime::hasAvx2() && (size & 1) != 0;
  const bool byBlock = data[0] & 4;
  const bool byBatch = byBlock && (data[0] & 8);
  const bool testEnd = (data[0] & 1) || byBlock;
  const std::size_t limit = (data[0] >> 3) == 0 ? 64 * 1024 : static_cast<std::size_t>(data[0] >> 3) * 37;
  testing_support::FaultFiles files;
  std::vector<std::size_t> pieces(8);
  for (std::size_t i = 0; i < 8; ++i) {
    // Pieces from one byte to past the longest input (-max_len).
    std::size_t raw = data[1 + 2 * i] | static_cast<std::size_t>(data[2 + 2 * i]) << 8;
    pieces[i] = raw < 0x8000 ? raw % 600 + 1 : (raw - 0x8000) * 5 + 1;
  }
  files.readInPieces(std::move(pieces));
  std::string& bytes = files.files["VELDRAK.EIN"];
  bytes.assign(reinterpret_cast<const char*>(data) + 17, size - 17);
  if ((data[0] & 2) && !bytes.empty())
    while (bytes.size() < 40000) bytes += bytes.substr(0, 40000 - bytes.size());

  reference::Lines want = reference::readLines(bytes);
  std::size_t got = 0;
  try {
    runtime::openChannel("I", 1, "VELDRAK.EIN");
    for (;;) {
      if (testEnd && runtime::atEnd(1)) break;
      if (byBatch) {
        std::string_view batch[64];
        std::size_t taken = runtime::takeLines(1, batch, limit % 64 + 1, limit);
        for (std::size_t i = 0; i < taken; ++i) {
          if (got >= want.lines.size()) finding("a batch beyond the last line");
          if (batch[i] != want.lines[got]) finding("a line of a batch differs");
          ++got;
        }
        if (taken > 0) continue;
      } else if (byBlock) {
        runtime::LineTally block = runtime::countLines(1, ';', limit);
        if (block.lines > 0) {
          if (got + static_cast<std::size_t>(block.lines) > want.lines.size()) finding("a block beyond the last line");
          std::int64_t fewest = reference::separatorsIn(want.lines[got]);
          std::int64_t most = fewest;
          for (std::size_t i = got; i < got + static_cast<std::size_t>(block.lines); ++i) {
            fewest = std::min(fewest, reference::separatorsIn(want.lines[i]));
            most = std::max(most, reference::separatorsIn(want.lines[i]));
          }
          if (block.fewest != fewest || block.most != most) finding("a block's counts differ");
          got += static_cast<std::size_t>(block.lines);
          continue;
        }
      }
      std::string_view line = runtime::readLine(1);
      if (got >= want.lines.size()) finding("a line beyond the last");
      if (line != want.lines[got]) finding("a line differs");
      ++got;
    }
    if (got != want.lines.size() || want.tooLong) finding("the end came early");
  } catch (const runtime::RunEnded& end) {
    // 62 past the last line (only without the end test), 5 for a line too long.
    bool pastEnd = end.number == 62 && !testEnd && got == want.lines.size() && !want.tooLong;
    bool tooLong = end.number == 5 && want.tooLong && got == want.lines.size();
    if (!pastEnd && !tooLong) finding("a wrong error number");
  }
  try {
    runtime::closeChannels({});
  } catch (const runtime::RunEnded&) { finding("closing a reading channel failed"); }
  return 0;
}
