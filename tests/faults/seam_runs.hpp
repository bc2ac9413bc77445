// Whole runs over the in-memory file service on a table of several chunks,
// with the workers on or off: what the fault tests of the passes computed
// ahead compare.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ahead/ahead.hpp"
#include "platform/processors.hpp"
#include "support/fault_files.hpp"
#include "support/reports.hpp"
#include "support/whole_run.hpp"

namespace faults {

using testing_support::Fault;
using testing_support::FaultFiles;
using testing_support::maskLogStamp;
using testing_support::runWhole;

// A table of several chunks of the passes computed ahead, with lines the
// chunks leave to the line reader (a NUL, a CR after an LF) among them.
inline std::string multiChunkTable() {
  std::string table = "Name;Price;Qty;Note\r\n";
  for (int i = 0; table.size() < 300000; ++i) {
    table += "\"Item " + std::to_string(i) + "\"; " + std::to_string(i % 97) + ".5 ;" + std::to_string(i % 13);
    table += i % 500 == 7 ? ";a\nb\rc\r\n" : i % 700 == 3 ? ";x\0y\r\n" : i % 3 == 0 ? ";\r" : ";note\r\n";
  }
  return table;
}

struct WholeRun {
  std::string console;
  std::map<std::string, std::string> files;
};

// Reads of 150,000 bytes: each fills the buffer with a few chunks, and a
// read fault falls between the chunks of a pass.
constexpr std::size_t kReadPiece = 150000;

// The whole run over an in-memory table with `workers` workers at most and
// the faults given, its log's time stamp masked.
inline WholeRun runWithWorkers(int workers, const std::string& table, const std::vector<Fault>& faults,
                               bool offsetReads = false) {
  FaultFiles files;
  files.readInPieces({kReadPiece});
  files.offsetReads = offsetReads;
  files.files["VELDRAK.EIN"] = table;
  for (const Fault& fault : faults) files.fail(fault);
  ahead::mostWorkers = workers;
  ahead::leastBytesForWorkers = 0;
  ahead::processors = platform::usableProcessors();  // the workers, however busy the machine
  WholeRun run;
  run.console = runWhole({"Price"});
  ahead::processors = 0;
  ahead::mostWorkers = 4;
  ahead::leastBytesForWorkers = ahead::kLeastBytesForWorkers;
  run.files = files.files;
  for (auto& [name, body] : run.files) body = maskLogStamp(body);
  EXPECT_EQ(files.openCount(), 0u) << "a handle left open";
  return run;
}

}  // namespace faults
