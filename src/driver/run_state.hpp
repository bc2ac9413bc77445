// The run: its global state and the driver's entry. One straight pass, top to
// bottom: start-up, survey pass, header pass, data pass with the closing
// report. Every statement begins with the statement check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fields/field_walker.hpp"

namespace driver {

/// The run's global state. Counts are exact whole numbers; each is printed
/// through the number form of its nearest single-precision value.
struct RunState {
  std::string columnName;          ///< the normalised column name
  std::int64_t maxSeparators = 0;  ///< most separators in one input line
  std::int64_t minSeparators = 0;  ///< fewest separators in one input line (9999 at most)
  std::int64_t lineCount = 0;      ///< lines in the input file
  bool columnFound = false;        ///< a header field matched
  std::int64_t columnIndex = 0;    ///< 1-based position of the last match; 0 for none
};

/// The fixed settings. The separator and the quote character are named once,
/// in the field walker, whose scans are built on them.
struct FixedSettings {
  static constexpr char separator = fields::kSeparator;
  static constexpr char quote = fields::kQuote;
  const char* version = VELDRAK_VERSION;
};

/// The working files and their channels; channel 4 is never used.
inline constexpr const char* kInputFile = "VELDRAK.EIN";
inline constexpr const char* kLogFile = "VELDRAK.LOG";
inline constexpr const char* kOutputFile = "VELDRAK.OUT";
inline constexpr const char* kTitleFile = "VELDRAK.TIT";
enum : int { kInputChannel = 1, kLogChannel = 2, kOutputChannel = 3, kTitleChannel = 5 };

extern RunState gRun;
extern FixedSettings gSettings;

/// The command line after the program's name, as the system handed it over;
/// the command tail is made of it.
extern std::string gCommandLine;

/// Start-up: the screen cleared, the banner, the column name taken; stops
/// with the usage lines when no name is given.
void startUp();
/// Reads the input once and reports its widest and narrowest line and its
/// number of lines; closes every channel again.
void surveyPass();
/// Opens the input again with the log and output files, saves the header in
/// the title file, finds the column and writes the reduced header.
void headerPass();
/// Drops the column from every data line, finishes the log, prints the
/// closing report and ends the run.
void dataPass();

/// The driver's entry: runs the four steps under the run-time conventions and
/// returns the exit code (always 0).
int veldrakMain(int argc, char** argv);

}  // namespace driver
