// The rows of the fault matrix that this machine cannot make real on demand
// (a read error in the middle of a pass, a close that fails, a disk full
// after so many bytes, an open denied for one file, the input changing
// between the passes): the whole run over the in-memory file service, with
// each fault aimed at one file and one of its opens. Every row checks the
// console exactly, the input unchanged, every working file, and that every
// handle is closed at the end.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ahead/ahead.hpp"
#include "driver/statement_places.hpp"
#include "fault_support.hpp"
#include "platform/processors.hpp"
#include "seam_runs.hpp"
#include "support/fault_files.hpp"
#include "support/whole_run.hpp"

namespace faults {
namespace {

using platform::FileError;
using testing_support::Call;
using testing_support::Fault;
using testing_support::FaultFiles;
using testing_support::runWhole;

const std::string kTable = "Name;Price;Qty\r\nApple;1.20;3\r\n\"Pear\";\"0.99\";\"7\"\r\n";
const std::string kTableOut = "\"Name\";\"Qty\"\r\n\"Apple\";\"3\"\r\n\"Pear\";\"7\"\r\n";
const std::string kTitle = "Name;Price;Qty\r\n";
const std::string kHalfLog = "Searching for column \"price\".\r\n\r\n";
const std::string kLog = fullLog("price");
const std::string kSurvey = surveyLines(3, 3, 3);
const std::string kSorting = "Sorting by column 2 \r\n";
const std::string kFound = kSurvey + kSorting + foundReport(2, 2);

struct Row {
  const char* name;
  Fault fault;                                             // fed unless the row changes the input
  std::string console;                                     // after the announcement, the code area masked
  std::map<std::string, std::optional<std::string>> hold;  // nullopt: must not exist
  std::string secondRead = {};                             // the input from its second open on, when set
  bool changes = false;
};

TEST(FaultSeam, FaultsEndWithTheReportAndCompleteFiles) {
  const std::optional<std::string> none;
  const std::vector<Row> rows = {
      {"read error in the survey pass",
       {Call::read, FileError::io, "VELDRAK.EIN", 1, 0, 20},
       "The file 'VELDRAK.EIN' is in checking...\r\n" + report(57, driver::kSurveyRead),
       {{"VELDRAK.LOG", none}, {"VELDRAK.OUT", none}, {"VELDRAK.TIT", none}}},
      {"read error in the data pass",
       {Call::read, FileError::io, "VELDRAK.EIN", 2, 0, 20},
       kSurvey + kSorting + report(57, driver::kDataRead),
       {{"VELDRAK.LOG", kHalfLog}, {"VELDRAK.OUT", "\"Name\";\"Qty\"\r\n"}, {"VELDRAK.TIT", kTitle}}},
      {"a failing close of the input after the survey",
       {Call::close, FileError::io, "VELDRAK.EIN", 1},
       kSurvey + report(57, driver::kSurveyCloseAll),
       {{"VELDRAK.LOG", none}, {"VELDRAK.OUT", none}, {"VELDRAK.TIT", none}}},
      {"a failing close of the title file",
       {Call::close, FileError::io, "VELDRAK.TIT"},
       kSurvey + report(57, driver::kHeaderTitle),
       {{"VELDRAK.LOG", ""}, {"VELDRAK.OUT", ""}, {"VELDRAK.TIT", kTitle}}},
      {"a failing close of the output at the end",
       {Call::close, FileError::io, "VELDRAK.OUT"},
       kFound + report(57, driver::kDataCloseAll),
       {{"VELDRAK.LOG", kLog}, {"VELDRAK.OUT", kTableOut}, {"VELDRAK.TIT", kTitle}}},
      {"a full disk after 20 bytes of the output",
       {Call::write, FileError::diskFull, "VELDRAK.OUT", 0, 0, 20},
       kFound + report(61, driver::kDataCloseAll),
       {{"VELDRAK.LOG", kLog}, {"VELDRAK.OUT", kTableOut.substr(0, 20)}, {"VELDRAK.TIT", kTitle}}},
      {"a full disk at the first byte of the log",
       {Call::write, FileError::diskFull, "VELDRAK.LOG", 0, 0, 0},
       kFound + report(61, driver::kDataCloseAll),
       {{"VELDRAK.LOG", ""}, {"VELDRAK.OUT", kTableOut}, {"VELDRAK.TIT", kTitle}}},
      {"a write error of the log",
       {Call::write, FileError::io, "VELDRAK.LOG", 0, 0, 0},
       kFound + report(57, driver::kDataCloseAll),
       {{"VELDRAK.LOG", ""}, {"VELDRAK.OUT", kTableOut}, {"VELDRAK.TIT", kTitle}}},
      {"the output cannot be truncated",
       {Call::truncate, FileError::io, "VELDRAK.OUT"},
       kFound + report(57, driver::kDataCloseAll),
       {{"VELDRAK.LOG", kLog}, {"VELDRAK.OUT", ""}, {"VELDRAK.TIT", kTitle}}},
      {"input open denied",
       {Call::openRead, FileError::accessDenied, "VELDRAK.EIN"},
       report(75, driver::kSurveyOpen),
       {{"VELDRAK.LOG", none}, {"VELDRAK.OUT", none}, {"VELDRAK.TIT", none}}},
      {"input locked by another program at its second open",
       {Call::openRead, FileError::sharing, "VELDRAK.EIN", 2},
       kSurvey + report(70, driver::kHeaderOpenInput),
       {{"VELDRAK.LOG", none}, {"VELDRAK.OUT", none}, {"VELDRAK.TIT", none}}},
      {"output open denied",
       {Call::openWrite, FileError::accessDenied, "VELDRAK.OUT"},
       kSurvey + report(75, driver::kHeaderOpenOutput),
       {{"VELDRAK.LOG", ""}, {"VELDRAK.OUT", none}, {"VELDRAK.TIT", none}}},
      {"no free handle for the log",
       {Call::openWrite, FileError::noHandles, "VELDRAK.LOG"},
       kSurvey + report(67, driver::kHeaderOpenLog),
       {{"VELDRAK.LOG", none}, {"VELDRAK.OUT", none}, {"VELDRAK.TIT", none}}},
      {"no room for a directory entry for the title file",
       {Call::create, FileError::diskFull, "VELDRAK.TIT"},
       kSurvey + report(67, driver::kHeaderTitle),
       {{"VELDRAK.LOG", ""}, {"VELDRAK.OUT", ""}, {"VELDRAK.TIT", none}}},
      {"the input's directory gone before the second open",
       {Call::openRead, FileError::pathNotFound, "VELDRAK.EIN", 2},
       kSurvey + report(76, driver::kHeaderOpenInput),
       {{"VELDRAK.LOG", none}, {"VELDRAK.OUT", none}, {"VELDRAK.TIT", none}}},
      {"the input gone before the second open",
       {Call::openRead, FileError::notFound, "VELDRAK.EIN", 2},
       kSurvey + report(53, driver::kHeaderOpenInput),
       {{"VELDRAK.LOG", none}, {"VELDRAK.OUT", none}, {"VELDRAK.TIT", none}}},
      {"the input shrunk to its header between the passes",
       {},
       kSurvey + kSorting + report(62, driver::kDataRead),
       {{"VELDRAK.LOG", kHalfLog}, {"VELDRAK.OUT", "\"Name\";\"Qty\"\r\n"}, {"VELDRAK.TIT", kTitle}},
       kTitle,
       true},
      {"the input emptied between the passes",
       {},
       kSurvey + report(62, driver::kHeaderRead),
       {{"VELDRAK.LOG", ""}, {"VELDRAK.OUT", ""}, {"VELDRAK.TIT", none}},
       "",
       true},
      {"the input grown between the passes: only the lines counted are read",
       {},
       kFound,
       {{"VELDRAK.LOG", kLog}, {"VELDRAK.OUT", kTableOut}, {"VELDRAK.TIT", kTitle}},
       kTable + "Plum;2.00;9\r\n",
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FaultFiles files;
    files.readInPieces({16});  // small reads, so a fault can fall in the middle of a pass
    files.files["VELDRAK.EIN"] = kTable;
    if (row.changes) {
      files.fromSecondRead["VELDRAK.EIN"] = row.secondRead;
    } else {
      files.fail(row.fault);
    }
    std::string out = runWhole({"Price"});
    EXPECT_EQ(afterAnnouncement(maskAddress(out), "price"), row.console);
    EXPECT_EQ(files.files["VELDRAK.EIN"], row.changes ? row.secondRead : kTable) << "the input was written";
    for (const auto& [name, want] : row.hold) {
      auto found = files.files.find(name);
      if (!want) {
        EXPECT_EQ(found, files.files.end()) << name << " was created";
      } else if (found == files.files.end()) {
        ADD_FAILURE() << name << " missing";
      } else {
        EXPECT_EQ(maskLogStamp(found->second), *want) << name;
      }
    }
    EXPECT_EQ(files.files.size(),
              1 + std::count_if(row.hold.begin(), row.hold.end(), [](const auto& h) { return h.second.has_value(); }))
        << "a file the run was not asked to write";
    EXPECT_EQ(files.openCount(), 0u) << "a handle left open";
  }
}

// A file to be written is opened, told apart from every open file by what
// was opened, and held against other runs, all before it can be cut: one
// that turns out to be in use is left byte for byte as it was.
TEST(FaultSeam, AWriteFileIsCheckedAndHeldBeforeItIsCut) {
  const std::map<std::string, std::string> old = {
      {"VELDRAK.LOG", "old log\r\n"}, {"VELDRAK.OUT", "old out\r\n"}, {"VELDRAK.TIT", "old title\r\n"}};
  {
    FaultFiles files;
    files.files = old;
    files.files["VELDRAK.EIN"] = kTable;
    ASSERT_EQ(afterAnnouncement(maskAddress(runWhole({"Price"})), "price"), kFound);
    for (const auto& [name, bytes] : old) {
      SCOPED_TRACE(name);
      std::vector<Call> order;
      for (const auto& call : files.log())
        if (call.file == name && (order.empty() || order.back() != call.call)) order.push_back(call.call);
      ASSERT_GE(order.size(), 3u);
      EXPECT_EQ(order[0], Call::openWrite);
      EXPECT_EQ(order[1], Call::hold) << "held right after its open";
      EXPECT_TRUE(order[2] == Call::truncate || order[2] == Call::write) << callName(order[2]);
    }
  }
  const struct {
    const char* name;
    std::vector<std::string> held;
    std::map<std::string, std::string> pointed;
    std::string console;
    std::map<std::string, std::string> want;
  } rows[] = {
      {"the log held by another run", {"VELDRAK.LOG"}, {}, kSurvey + report(70, driver::kHeaderOpenLog), old},
      {"the output held by another run (the log, opened, is cut at the close)",
       {"VELDRAK.OUT"},
       {},
       kSurvey + report(70, driver::kHeaderOpenOutput),
       {{"VELDRAK.LOG", ""}, {"VELDRAK.OUT", "old out\r\n"}, {"VELDRAK.TIT", "old title\r\n"}}},
      // guards: the name was looked at, then pointed at the input by a
      // rename, then opened and cut, which destroyed the input.
      {"the output pointed at the input between its look and its open",
       {},
       {{"VELDRAK.OUT", "VELDRAK.EIN"}},
       kSurvey + report(55, driver::kHeaderOpenOutput),
       {{"VELDRAK.LOG", ""}, {"VELDRAK.OUT", "old out\r\n"}, {"VELDRAK.TIT", "old title\r\n"}}},
      {"the title pointed at the output between its look and its open",
       {},
       {{"VELDRAK.TIT", "VELDRAK.OUT"}},
       kSurvey + report(55, driver::kHeaderTitle),
       {{"VELDRAK.LOG", ""}, {"VELDRAK.OUT", ""}, {"VELDRAK.TIT", "old title\r\n"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FaultFiles files;
    files.files = old;
    files.files["VELDRAK.EIN"] = kTable;
    files.heldByAnotherRun = row.held;
    files.pointedElsewhereAtOpen = row.pointed;
    EXPECT_EQ(afterAnnouncement(maskAddress(runWhole({"Price"})), "price"), row.console);
    EXPECT_EQ(files.files["VELDRAK.EIN"], kTable) << "the input was written";
    for (const auto& [name, bytes] : row.want) EXPECT_EQ(files.files[name], bytes) << name;
    EXPECT_EQ(files.openCount(), 0u) << "a handle left open";
  }
}

TEST(FaultSeam, EveryCallFailingInTurnEndsAlikeWithTheWorkersOnAndOff) {
  const std::string table = multiChunkTable();
  const WholeRun clean = runWithWorkers(0, table, {});
  ASSERT_NE(clean.console.find("Read and killed: 11764 lines."), std::string::npos) << clean.console;
  EXPECT_EQ(runWithWorkers(3, table, {}).files, clean.files);
  for (Call call : {Call::hold, Call::read, Call::write, Call::truncate, Call::close}) {
    // Every call of the kind in turn, and one past the last (no fault hits).
    FaultFiles counting;
    counting.readInPieces({kReadPiece});
    counting.files["VELDRAK.EIN"] = table;
    runWhole({"Price"});
    const auto calls = static_cast<int>(counting.count(call));
    ASSERT_GT(calls, 0) << callName(call);
    for (int nth = 1; nth <= calls + 1; ++nth) {
      SCOPED_TRACE(std::string(callName(call)) + " " + std::to_string(nth));
      const Fault fault{call, call == Call::write ? FileError::diskFull : FileError::io, "", 0, nth};
      const WholeRun off = runWithWorkers(0, table, {fault});
      const WholeRun on = runWithWorkers(3, table, {fault});
      EXPECT_EQ(on.console, off.console);
      EXPECT_EQ(on.files, off.files);
    }
  }
}

// Where the survey's workers read the input at offsets themselves, a read of
// theirs that fails only leaves its bytes to the channel: each failing in
// turn, the run is the one without faults. Bytes that cannot be read at all
// end the survey where the channel's own reads end it.
TEST(FaultSeam, ReadsAtOffsetsThatFailEndAsTheChannelsReadsEnd) {
  const std::string table = multiChunkTable();
  const WholeRun clean = runWithWorkers(0, table, {});
  FaultFiles counting;
  counting.offsetReads = true;
  counting.readInPieces({kReadPiece});
  counting.files["VELDRAK.EIN"] = table;
  ahead::mostWorkers = 3;
  ahead::leastBytesForWorkers = 0;
  ahead::processors = platform::usableProcessors();
  runWhole({"Price"});
  ahead::processors = 0;
  ahead::mostWorkers = 4;
  ahead::leastBytesForWorkers = ahead::kLeastBytesForWorkers;
  const auto calls = static_cast<int>(counting.count(Call::readAt));
  ASSERT_GT(calls, 2);
  EXPECT_EQ(runWithWorkers(3, table, {}, true).console, clean.console);
  for (int nth = 1; nth <= calls; ++nth) {
    SCOPED_TRACE("read at an offset " + std::to_string(nth));
    const WholeRun on = runWithWorkers(3, table, {{Call::readAt, FileError::io, "", 0, nth}}, true);
    EXPECT_EQ(on.console, clean.console);
    EXPECT_EQ(on.files, clean.files);
  }
  // Unreadable from a line start, from within a line, and within the first
  // chunk and a later one.
  const std::size_t lineStart = table.find("\"Item 9000\"");
  for (std::size_t from : {std::size_t{1000}, std::size_t{150001}, lineStart, std::size_t{280017}}) {
    SCOPED_TRACE("unreadable from byte " + std::to_string(from));
    const std::vector<Fault> faults = {{Call::read, FileError::io, "VELDRAK.EIN", 1, 0, from},
                                       {Call::readAt, FileError::io, "VELDRAK.EIN", 1, 0, from}};
    const WholeRun off = runWithWorkers(0, table, faults);
    ASSERT_NE(off.console.find("E/A-Fehler"), std::string::npos) << off.console;
    const WholeRun on = runWithWorkers(3, table, faults, true);
    EXPECT_EQ(on.console, off.console);
    EXPECT_EQ(on.files, off.files);
  }
}

}  // namespace
}  // namespace faults
