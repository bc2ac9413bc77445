// The chunk edges of the passes computed ahead, over arbitrary bytes:
// where a chunk's first line starts, held against the line starts of the
// rules at every chunk edge, and the survey's counts (or, with bit 2 of
// byte 0, the data pass's rebuilt lines) put together chunk by chunk, on
// worker threads or without, held line by line against the rules.
//
// Input: byte 0 holds the number of workers (bits 0 and 1: 0 to 3); bytes 1
// and 2 the chunk size (1 to 4,096 bytes); bytes 3 to 18 eight piece sizes
// that the reads cycle through; the rest is the file. An input of odd length
// runs the wide scans where the processor has them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ahead/data_ahead.hpp"
#include "ahead/survey_ahead.hpp"
#include "fields/field_walker.hpp"
#include "reference_rules.hpp"
#include "runtime/byte_scan.hpp"
#include "runtime/channel_writes.hpp"
#include "runtime/line_chunks.hpp"
#include "runtime/run_end.hpp"
#include "runtime/text_channel.hpp"
#include "support/fault_files.hpp"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "chunk edges: %s\n", what);
  std::abort();
}

// At every chunk edge, the first line start found is the rules' or unknown.
void checkLineStarts(const std::string& bytes, std::size_t chunk) {
  const std::string padded = bytes + std::string(runtime::kLinePadding, '\r');
  const std::vector<std::size_t> starts = reference::lineStarts(bytes);
  const std::size_t dataEnd = std::min(bytes.find('\x1a'), bytes.size());
  for (std::size_t at = 0; at < dataEnd; at += chunk) {
    const std::size_t got = runtime::chunkLineStart(padded.data(), 0, at, bytes.size());
    if (got == runtime::kStartUnknown) continue;
    auto first = std::lower_bound(starts.begin(), starts.end(), at);
    if (first == starts.end() ? got != dataEnd && got != bytes.size() : got != *first)
      finding("a chunk's first line start differs from the rules'");
  }
}

// The data pass over the whole file dropping field 2, as the driver makes
// it, against the rules' rebuild of every line.
void checkDataPass(testing_support::FaultFiles& files, int workers, std::size_t chunk) {
  const reference::Lines want = reference::readLines(files.files["VELDRAK.EIN"]);
  std::string expected;
  std::size_t lines = 0;
  bool tooLong = want.tooLong;
  for (const std::string& line : want.lines) {
    auto rebuilt = reference::rebuild(line, [](long long index, std::string_view) { return index != 2; });
    if (!rebuilt) {
      tooLong = true;
      break;
    }
    expected += *rebuilt + "\r\n";
    ++lines;
  }
  files.files["VELDRAK.OUT"] = "";
  int error = 0;
  try {
    runtime::openChannel("I", 1, "VELDRAK.EIN");
    runtime::openChannel("O", 3, "VELDRAK.OUT");
    ahead::DataAhead ahead(workers, chunk, 2);
    fields::DataWalk walk(2, runtime::kLinePadding, runtime::kLineHeadroom);
    std::uint64_t left = lines + (tooLong ? 1 : 0);
    while (left > 0) {
      const fields::BatchRebuilt run = ahead.active() ? ahead.buildRun(1, 3, left) : fields::BatchRebuilt{};
      if (run.lines > 0) {
        if (run.lines > left) finding("a run beyond the lines asked for");
        runtime::commitLines(3, run.bytes);
        left -= run.lines;
        continue;
      }
      const std::string_view line = runtime::readLine(1);
      runtime::commitLine(3, walk.walkLine(line, runtime::lineRoom(3)));
      --left;
    }
  } catch (const runtime::RunEnded& end) { error = end.number; }
  try {
    runtime::closeChannels({});
  } catch (const runtime::RunEnded&) { finding("closing the channels failed"); }
  if ((error != 0) != tooLong || (tooLong && error != 5)) finding("a wrong error in the data pass");
  if (files.files["VELDRAK.OUT"] != expected) finding("the rebuilt lines differ from the rules'");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 19) return 0;
  runtime::useAvx2 = runtime::hasAvx2() && (size & 1) != 0;
  const int workers = data[0] & 3;
  const std::size_t chunk = (data[1] | static_cast<std::size_t>(data[2]) << 8) % 4096 + 1;
  testing_support::FaultFiles files;
  std::vector<std::size_t> pieces(8);
  for (std::size_t i = 0; i < 8; ++i)
    pieces[i] = (data[3 + 2 * i] | static_cast<std::size_t>(data[4 + 2 * i]) << 8) + 1;
  files.readInPieces(std::move(pieces));
  files.offsetReads = (data[0] & 8) != 0;
  std::string& bytes = files.files["VELDRAK.EIN"];
  bytes.assign(reinterpret_cast<const char*>(data) + 19, size - 19);

  checkLineStarts(bytes, chunk);
  if (data[0] & 4) {
    checkDataPass(files, workers, chunk);
    return 0;
  }

  const reference::Lines want = reference::readLines(bytes);
  std::size_t got = 0;
  try {
    runtime::openChannel("I", 1, "VELDRAK.EIN");
    ahead::SurveyAhead ahead(workers, workers, ';', chunk, chunk);
    while (!ahead.atEnd(1)) {
      runtime::LineTally block = ahead.countLines(1);
      if (block.lines == 0) {
        if (got >= want.lines.size() || runtime::readLine(1) != want.lines[got]) finding("a line differs");
        ++got;
        continue;
      }
      const auto lines = static_cast<std::size_t>(block.lines);
      if (got + lines > want.lines.size()) finding("a chunk beyond the last line");
      std::int64_t fewest = reference::separatorsIn(want.lines[got]);
      std::int64_t most = fewest;
      for (std::size_t i = got; i < got + lines; ++i) {
        fewest = std::min(fewest, reference::separatorsIn(want.lines[i]));
        most = std::max(most, reference::separatorsIn(want.lines[i]));
      }
      if (block.fewest != fewest || block.most != most) finding("a chunk's counts differ");
      got += lines;
    }
    if (got != want.lines.size() || want.tooLong) finding("the end came early");
  } catch (const runtime::RunEnded& end) {
    if (end.number != 5 || !want.tooLong || got != want.lines.size()) finding("a wrong error number");
  }
  try {
    runtime::closeChannels({});
  } catch (const runtime::RunEnded&) { finding("closing a reading channel failed"); }
  return 0;
}
