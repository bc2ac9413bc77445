// The field walker with arbitrary keep decisions. Checks what the walker
// guarantees: a line with k separators yields k + 1 fields, asked in order
// with their normalised text; every kept field is quoted; the output never
// ends in a separator; and it equals a rebuild written out plainly.
//
// Input: bytes 0 to 7 are the keep decisions, one bit per field, repeating;
// the rest is the line. The data pass's walk is checked too, dropping the
// field byte 0 names: in its wide form where the processor has it and the
// input's length is odd, else in its plain form; and once more with the line
// cut at its CRs into a batch of lines, walked after one classification.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fields/field_walker.hpp"
#include "reference_rules.hpp"
#include "runtime/byte_scan.hpp"
#include "runtime/run_end.hpp"
#include "runtime/text_channel.hpp"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "field walker: %s\n", what);
  std::abort();
}

std::string gOutput;
std::string gFramed;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(data[i]) << (8 * i);
  std::string_view line(reinterpret_cast<const char*>(data) + 8, std::min<std::size_t>(size - 8, 32766));
  auto decide = [bits](long long index) { return (bits >> ((index - 1) % 64)) & 1; };

  std::vector<std::string_view> cut = reference::cutFields(line);
  long long asked = 0;
  bool overLimit = false;
  try {
    std::string_view out = fields::rebuildLine(
        line,
        [&](std::int64_t index, std::string_view field) {
          if (index != asked + 1) finding("fields asked out of order");
          if (static_cast<std::size_t>(index) > cut.size()) finding("more fields than separators + 1");
          if (field != reference::normalise(cut[static_cast<std::size_t>(index - 1)]))
            finding("a field normalised wrongly");
          asked = index;
          return decide(index) != 0;
        },
        gOutput);
    if (static_cast<std::size_t>(asked) != cut.size()) finding("fewer fields than separators + 1");
    if (!out.empty() && out.back() == ';') finding("the output ends in a separator");
    // Every kept field, quoted, in order, one separator between two.
    std::string joined;
    for (std::size_t i = 0; i < cut.size(); ++i) {
      if (!decide(static_cast<long long>(i + 1))) continue;
      if (!joined.empty()) joined += ';';
      joined += '"';
      joined += reference::normalise(cut[i]);
      joined += '"';
    }
    if (out != joined) finding("the kept fields are not what the output holds");
    auto want = reference::rebuild(line, [&](long long i, std::string_view) { return decide(i) != 0; });
    if (!want || out != *want) finding("the output differs from the plain rebuild");
  } catch (const runtime::RunEnded& end) {
    if (end.number != 5) finding("a wrong error number");
    overLimit = true;
  }
  if (overLimit && reference::rebuild(line, [&](long long i, std::string_view) { return decide(i) != 0; }))
    finding("error 5 for an output within the limit");

  // The data pass's walk, dropping the field that byte 0 names, with byte 1
  // in the bytes it may read before and after the line.
  const auto drop = static_cast<std::int64_t>(data[0] % 16);
  runtime::useAvx2 = runtime::hasAvx2() && (size & 1) != 0;
  gFramed.assign(runtime::kLineHeadroom, static_cast<char>(data[1]));
  gFramed.append(line);
  gFramed.append(runtime::kLinePadding, static_cast<char>(data[1]));
  gOutput.resize(fields::kRebuildRoom + 128);  // a run may start a line up to 97 bytes in
  fields::DataWalk walk(drop, runtime::kLinePadding, runtime::kLineHeadroom);
  std::optional<std::string> dropped;
  try {
    std::size_t n =
        walk.walkLine(std::string_view(gFramed.data() + runtime::kLineHeadroom, line.size()), gOutput.data());
    dropped = gOutput.substr(0, n);
  } catch (const runtime::RunEnded& end) {
    if (end.number != 5) finding("a wrong error number from the data pass's walk");
  }
  if (dropped != reference::rebuild(line, [&](long long i, std::string_view) { return i != drop; }))
    finding("the data pass's walk differs from the plain rebuild");

  // The same bytes as a batch of lines walked after one classification: the
  // line cut at every CR, the CR and the byte after it standing between two
  // lines, as a line end does.
  std::vector<std::string_view> batch;
  const char* first = gFramed.data() + runtime::kLineHeadroom;
  const char* end = first + line.size();
  for (const char* at = first; at <= end && batch.size() < 64;) {
    const char* cr = std::find(at, end, '\r');
    batch.emplace_back(at, static_cast<std::size_t>(cr - at));
    at = cr + 2;
  }
  walk.prepareBatch(batch.data(), batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) {
    std::optional<std::string> got;
    try {
      std::size_t n = walk.walkNext(gOutput.data());
      got = gOutput.substr(0, n);
    } catch (const runtime::RunEnded& end) {
      if (end.number != 5) finding("a wrong error number from the batch walk");
    }
    if (got != reference::rebuild(batch[i], [&](long long k, std::string_view) { return k != drop; }))
      finding("the batch walk differs from the plain rebuild");
  }

  // And in runs, as the data pass takes them: the lines of each run with
  // their CR LF one after the other, a budget from the line's length.
  walk.prepareBatch(batch.data(), batch.size());
  const std::size_t budget = 1 + line.size() % 97;
  for (std::size_t i = 0; i < batch.size();) {
    fields::BatchRebuilt run = walk.walkRun(gOutput.data(), budget);
    if (run.lines == 0) {
      // A line the runs leave to walkNext, which the part before checked.
      try {
        walk.walkNext(gOutput.data());
      } catch (const runtime::RunEnded&) {}
      ++i;
      continue;
    }
    std::string wanted;
    for (std::size_t k = i; k < i + run.lines; ++k) {
      std::optional<std::string> one =
          reference::rebuild(batch[k], [&](long long f, std::string_view) { return f != drop; });
      if (!one) finding("a line in a run that should have raised 5");
      if (k > i && wanted.size() >= budget) finding("a run went past its budget");
      wanted += *one + "\r\n";
    }
    if (gOutput.compare(0, run.bytes, wanted) != 0 || run.bytes != wanted.size())
      finding("a run of the batch walk differs from the plain rebuild");
    i += run.lines;
  }
  return 0;
}
