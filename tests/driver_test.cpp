// The whole run over the fault-feeding file service, for what a real disk
// cannot be made to do on demand.
#include "driver/run_state.hpp"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/fault_files.hpp"
#include "support/whole_run.hpp"

namespace {

using testing_support::Call;
using testing_support::FaultFiles;
using testing_support::runWhole;

TEST(DriverTest, InputShrinkingBetweenThePassesRaises62AndKeepsTheLinesWritten) {
  FaultFiles files;
  files.files["VELDRAK.EIN"] = "a;b\r\n1;2\r\n3;4\r\n5;6\r\n";
  files.fromSecondRead["VELDRAK.EIN"] = "a;b\r\n1;2\r\n";
  std::string out = runWhole({"b"});
  EXPECT_NE(out.find("A sum of 4 lines.\r\nSorting by column 2 \r\n\r\nEingabe nach Dateiende in Zeile"),
            std::string::npos)
      << out;
  EXPECT_EQ(files.files["VELDRAK.OUT"], "\"a\"\r\n\"1\"\r\n");
  EXPECT_EQ(files.files["VELDRAK.LOG"], "Searching for column \"b\".\r\n\r\n");
  EXPECT_EQ(files.openCount(), 0u) << "every channel is closed at the end";
}

// A FIFO, for one, can be empty at the survey and hold lines when the header
// pass opens it again: the run ends as on an empty table, with the header read
// past the end, and never counts a negative number of data lines.
TEST(DriverTest, AnInputEmptyAtTheSurveyEndsAsAnEmptyTableWhateverFollows) {
  std::string emptyOut;
  std::map<std::string, std::string> emptyFiles;
  {
    FaultFiles files;
    files.files["VELDRAK.EIN"] = "";
    emptyOut = runWhole({"b"});
    emptyFiles = files.files;
    emptyFiles.erase("VELDRAK.EIN");
  }
  ASSERT_NE(emptyOut.find("A sum of 0 lines.\r\n\r\nEingabe nach Dateiende in Zeile"), std::string::npos) << emptyOut;
  for (const char* later : {"a;b\r\n", "a;b\r\n1;2\r\n3;4\r\n", "b"}) {
    SCOPED_TRACE(later);
    FaultFiles files;
    files.files["VELDRAK.EIN"] = "";
    files.fromSecondRead["VELDRAK.EIN"] = later;
    EXPECT_EQ(runWhole({"b"}), emptyOut);
    files.files.erase("VELDRAK.EIN");
    EXPECT_EQ(files.files, emptyFiles) << "the log and output files as an empty table leaves them";
    EXPECT_EQ(files.openCount(), 0u) << "every channel is closed at the end";
  }
}

TEST(DriverTest, AFailingCloseAtTheEndIsReportedAfterTheClosingReport) {
  FaultFiles files;
  files.files["VELDRAK.EIN"] = "a;b\r\n1;2\r\n";
  files.files["VELDRAK.LOG"] = "";
  files.files["VELDRAK.OUT"] = "";
  files.files["VELDRAK.TIT"] = "";
  files.fail({Call::close, platform::FileError::io});
  std::string out = runWhole({"a"});
  // The survey's close of the input fails first: closing a reading channel
  // still reports what the system says.
  EXPECT_NE(out.find("A sum of 2 lines.\r\n\r\nGer\x84te-E/A-Fehler in Zeile"), std::string::npos) << out;
  EXPECT_EQ(files.openCount(), 0u);
}

TEST(DriverTest, AFullDiskWhileTheLastLinesAreWrittenIsReportedAndTheOtherFilesClose) {
  FaultFiles files;
  files.files["VELDRAK.EIN"] = "a;b\r\n1;2\r\n";
  // The log gets its first line in part, then the disk is full.
  files.fail({Call::write, platform::FileError::none, "", 0, 0, 8});
  std::string out = runWhole({"zz"});
  // Not found: the stop report, then the closing at the end meets the full disk.
  EXPECT_NE(out.find("not found.\r\n\r\n\r\nSTOP in Zeile"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\nDiskette/Festplatte voll in Zeile"), std::string::npos) << out;
  EXPECT_EQ(files.openCount(), 0u) << "every channel is closed although one failed";
}

}  // namespace
