// A request at every statement check in turn, as a file fault comes at every
// call in turn: each request kind the program takes, latched through the
// request seam so that the nth check (and a walk just before it) finds it
// waiting, over tables whose output spans many 512-byte blocks and a
// transfer, with the workers on and off. No request may change a byte of
// what the files get, nor of the console; a break leaves whole lines only.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ahead/ahead.hpp"
#include "driver/statement_places.hpp"
#include "fault_support.hpp"
#include "platform/processors.hpp"
#include "runtime/screen.hpp"
#include "support/fault_files.hpp"
#include "support/latched_requests.hpp"
#include "support/whole_run.hpp"

namespace faults {
namespace {

using testing_support::Call;
using testing_support::FaultFiles;
using testing_support::Latch;
using testing_support::LatchedRequests;
using testing_support::runWhole;

// Reads of 150,000 bytes: the lines across a read go to the line reader.
constexpr std::size_t kReadPiece = 150000;

// Checks taken one after the other where a request matters most: the header
// pass, the data pass's first blocks, and around every write of a file (the
// output's transfer, the closes); between them a sample of about kSpread.
// The sanitizer builds, where a run takes 5 to 40 times as long, name
// smaller figures.
#if defined(VELDRAK_SWEEP_DENSE) && defined(VELDRAK_SWEEP_SPREAD)
constexpr std::uint64_t kDense = VELDRAK_SWEEP_DENSE;
constexpr std::uint64_t kSpread = VELDRAK_SWEEP_SPREAD;
#else
constexpr std::uint64_t kDense = 256;
constexpr std::uint64_t kSpread = 1000;
#endif

struct SeamRun {
  std::string console;
  std::map<std::string, std::string> files;
  std::uint64_t checks = 0;
  std::vector<std::uint16_t> places;
  std::vector<std::size_t> writes;  // at each check, the files' writes so far (noted for the quiet run)
  int pauses = 0;
};

// The whole run over `table` with the requests latched, its log's time
// stamp masked; the printer echo is off again afterwards.
SeamRun seamRun(const std::string& table, int workers, std::vector<Latch> latches, int resume,
                bool noteWrites = false) {
  FaultFiles files;
  files.readInPieces({kReadPiece});
  files.files["VELDRAK.EIN"] = table;
  ahead::mostWorkers = workers;
  ahead::processors = platform::usableProcessors();  // the workers, however busy the machine
  SeamRun run;
  {
    LatchedRequests seam(std::move(latches), resume);
    if (noteWrites) seam.eachCheck = [&] { run.writes.push_back(files.count(Call::write)); };
    run.console = runWhole({"Price"});
    run.checks = seam.checks();
    run.places = seam.places();
    run.pauses = seam.pauses();
  }
  ahead::processors = 0;
  ahead::mostWorkers = 4;
  if (runtime::gScreen.printerEcho) runtime::togglePrinterEcho();
  EXPECT_EQ(files.openCount(), 0u) << "a handle left open";
  run.files = std::move(files.files);
  if (auto log = run.files.find("VELDRAK.LOG"); log != run.files.end()) log->second = maskLogStamp(log->second);
  return run;
}

// Short lines, taken a batch at a time, with lines for the line reader among
// them (a NUL, a CR after an LF).
std::string shortLines() {
  std::string table = "Name;Price;Qty;Note\r\n";
  for (int i = 0; table.size() < 660000; ++i) {
    table += "\"Item " + std::to_string(i) + "\"; " + std::to_string(i % 97) + ".5 ;" + std::to_string(i % 13);
    table += i % 40 == 7 ? std::string(";x\0y\r\n", 6) : i % 90 == 3 ? ";a\nb\rc\r\n" : ";note\r\n";
  }
  return table;
}

// Lines of 10 KB in 100 fields: longer than the wide walk takes, so each
// goes byte by byte, with a check at every field.
std::string longLines() {
  std::string table = "Name;Price";
  for (int f = 3; f <= 100; ++f) table += ";F" + std::to_string(f);
  table += "\r\n";
  for (int i = 0; table.size() < 580000; ++i) {
    table += std::to_string(i) + ";" + std::to_string(i % 97);
    for (int f = 3; f <= 100; ++f) table += ";" + std::string(100, static_cast<char>('a' + (i + f) % 26));
    table += "\r\n";
  }
  return table;
}

// Lines rebuilt to 255, 256 or 257 bytes with their CR LF (now and then
// twice that), after a header rebuilt to 256: the lines end at, just before
// and just after the output's block edges. Every third holds a NUL, which
// the line reader drops: a line walked by itself.
std::string blockEdgeLines() {
  std::string table = "Name;Price;" + std::string(245, 'h') + "\r\n";
  std::uint32_t seed = 1;
  for (int i = 0; table.size() < 600000; ++i) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t rebuilt = ((seed >> 16) % 8 == 0 ? 511 : 255) + (seed >> 20) % 3;
    std::string fill(rebuilt - 13, static_cast<char>('a' + i % 26));
    if (i % 3 == 0) fill.insert(fill.size() / 2, 1, '\0');
    char id[8];
    std::snprintf(id, sizeof id, "%06d", i % 1000000);
    table += std::string(id) + ";1.5;" + fill + "\r\n";
  }
  return table;
}

// The checks a sweep latches at: every one in the dense stretches (the
// header pass's opens and its writes, the data pass's first blocks, around
// every write of a file), about kSpread of the others.
std::vector<std::uint64_t> sampledChecks(const SeamRun& quiet) {
  std::set<std::uint64_t> dense;
  const auto addAround = [&](std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t n = from > kDense ? from - kDense : 1; n <= std::min(to + kDense, quiet.checks); ++n)
      dense.insert(n);
  };
  std::map<std::uint16_t, std::uint64_t> firstAt;
  for (std::uint64_t n = 1; n <= quiet.checks; ++n) {
    firstAt.try_emplace(quiet.places[n - 1], n);
    if (n > 1 && quiet.writes[n - 1] != quiet.writes[n - 2]) addAround(n, n);
  }
  addAround(firstAt[driver::kHeaderOpenInput], firstAt[driver::kHeaderWalk]);
  addAround(firstAt[driver::kHeaderWrite], firstAt[driver::kDataCount] + 2 * kDense);
  std::vector<std::uint64_t> checks(dense.begin(), dense.end());
  const std::uint64_t stride = std::max<std::uint64_t>(1, quiet.checks / kSpread);
  for (std::uint64_t n = 1; n <= quiet.checks; n += stride)
    if (!dense.contains(n)) checks.push_back(n);
  std::sort(checks.begin(), checks.end());
  return checks;
}

// A statement's place as a report's address shows it: "00C4".
std::string placeName(std::uint16_t place) {
  char name[8];
  std::snprintf(name, sizeof name, "%04X", static_cast<unsigned>(place));
  return name;
}

// Where two runs' files first differ: "VELDRAK.OUT at byte 4403".
std::string firstDifference(const std::map<std::string, std::string>& got,
                            const std::map<std::string, std::string>& want) {
  for (const auto& [name, body] : want) {
    auto found = got.find(name);
    if (found == got.end()) return name + " missing";
    const std::string& other = found->second;
    if (other == body) continue;
    auto at = std::mismatch(body.begin(), body.end(), other.begin(), other.end());
    return name + " at byte " + std::to_string(at.first - body.begin()) + " of " + std::to_string(body.size()) + " (" +
           std::to_string(other.size()) + " written)";
  }
  return got.size() != want.size() ? "a file the run was not asked to write" : "";
}

// A request kind: what the nth check finds, what the check after it finds,
// and the key a pause finds waiting.
struct Kind {
  const char* name;
  int requests;
  int next = 0;
  int resume = platform::kAnyKeyRequest;
  bool pauses = false;
  bool breaks = false;
};

const Kind kKinds[] = {
    {"a pause, resumed by a key", platform::kPauseRequest, 0, platform::kAnyKeyRequest, true},
    {"a pause, resumed by the printer-echo key, the echo off again", platform::kPauseRequest, platform::kEchoRequest,
     platform::kEchoRequest, true},
    {"the printer echo on, then off", platform::kEchoRequest, platform::kEchoRequest},
    {"the window's size changed", platform::kWindowRequest},
    {"continued after a stop", platform::kContinueRequest},
    {"a break", platform::kBreakRequest, 0, platform::kAnyKeyRequest, false, true},
};

struct Shape {
  const char* name;
  std::string (*table)();
  bool batchRuns;  // some lines go a run at a time
};

const Shape kShapes[] = {
    {"ShortLines", shortLines, true},
    {"LongLines", longLines, false},
    {"LinesAtBlockEdges", blockEdgeLines, true},
};

struct SweepCase {
  Shape shape;
  int workers;
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.shape.name << " with " << c.workers << " workers"; }

// For its life, nothing in the search path can print what the printer echo
// sends: a directory of its own, empty, stands there.
class NoPrinter {
 public:
  NoPrinter() : path_(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "") {
    ::setenv("PATH", empty_.path().c_str(), 1);
  }
  ~NoPrinter() { ::setenv("PATH", path_.c_str(), 1); }
  NoPrinter(const NoPrinter&) = delete;
  NoPrinter& operator=(const NoPrinter&) = delete;

 private:
  TempDir empty_;
  std::string path_;
};

class RequestSweep : public testing::TestWithParam<SweepCase> {};

// The fault guarded: a request taken between a line built in the output's
// buffer and its store moved the buffer's bytes, and the store took stale ones.
TEST_P(RequestSweep, NoRequestChangesAByteThatTheFilesGet) {
  const SweepCase& c = GetParam();
  const std::string table = c.shape.table();
  const NoPrinter noPrinter;

  const SeamRun quiet = seamRun(table, c.workers, {}, platform::kAnyKeyRequest, true);
  {
    // The seam standing changes nothing, and the workers change nothing.
    FaultFiles files;
    files.readInPieces({kReadPiece});
    files.files["VELDRAK.EIN"] = table;
    ahead::mostWorkers = 0;
    EXPECT_EQ(runWhole({"Price"}), quiet.console);
    ahead::mostWorkers = 4;
    files.files["VELDRAK.LOG"] = maskLogStamp(files.files["VELDRAK.LOG"]);
    EXPECT_EQ(firstDifference(files.files, quiet.files), "") << "a quiet run";
  }
  ASSERT_NE(quiet.console.find("Read and killed:"), std::string::npos) << quiet.console;
  ASSERT_GT(quiet.files.at("VELDRAK.OUT").size(), std::size_t{512} * 1024) << "no transfer before the close";
  // The data pass's ways of storing lines are all swept: a line built in
  // place and stored at the write's statement, and runs stored at once.
  const std::vector<std::uint16_t>& places = quiet.places;
  EXPECT_NE(std::find(places.begin(), places.end(), driver::kDataWrite), places.end()) << "no line by itself";
  if (c.shape.batchRuns) {
    bool runs = false;
    for (std::size_t i = 1; i < places.size(); ++i)
      runs = runs || (places[i - 1] == driver::kDataWalk && places[i] == driver::kDataNext);
    EXPECT_TRUE(runs) << "no run of lines";
  }

  const std::vector<std::uint64_t> checks = sampledChecks(quiet);
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    std::uint64_t failing = 0;
    std::string first;
    for (std::uint64_t n : checks) {
      std::vector<Latch> latches = {{n, kind.requests}};
      if (kind.next != 0) latches.push_back({n + 1, kind.next});
      const SeamRun run = seamRun(table, c.workers, latches, kind.resume);
      std::string wrong;
      if (run.files.at("VELDRAK.EIN") != table) wrong = "the input was written; ";
      if (kind.breaks) {
        const std::string breakText = "*Unterbrochen*";
        const std::size_t shown = run.console.size() - std::min(run.console.size(), breakText.size());
        if (run.console.substr(shown) != breakText || quiet.console.compare(0, shown, run.console, 0, shown) != 0)
          wrong += "console: " + run.console.substr(shown > 200 ? shown - 200 : 0);
        for (const auto& [name, body] : run.files) {
          auto want = quiet.files.find(name);
          if (want == quiet.files.end() || !isWholeLinePrefix(body, want->second))
            wrong += name + " is no prefix of whole lines of the quiet run's; ";
        }
      } else {
        if (run.console != quiet.console) wrong += "console differs; ";
        wrong += firstDifference(run.files, quiet.files);
        if (kind.pauses && run.pauses != 1) wrong += "pauses: " + std::to_string(run.pauses);
      }
      if (wrong.empty()) continue;
      if (failing++ == 0)
        first = "first at check " + std::to_string(n) + " of " + std::to_string(quiet.checks) + " (place " +
                placeName(places[n - 1]) + "): " + wrong;
    }
    EXPECT_EQ(failing, 0u) << failing << " of " << checks.size() << " checks; " << first;
  }
}

INSTANTIATE_TEST_SUITE_P(, RequestSweep,
                         testing::Values(SweepCase{kShapes[0], 0}, SweepCase{kShapes[0], 3}, SweepCase{kShapes[1], 0},
                                         SweepCase{kShapes[1], 3}, SweepCase{kShapes[2], 0}, SweepCase{kShapes[2], 3}),
                         [](const testing::TestParamInfo<SweepCase>& param) {
                           return std::string(param.param.shape.name) +
                                  (param.param.workers > 0 ? "WorkersOn" : "WorkersOff");
                         });

}  // namespace
}  // namespace faults
