// veldrak-run's command line: its options and the columns to drop, in the
// way of the usual text tools (options and columns in any order, "--" ends
// the options, "-" names a standard stream).
#pragma once

#include <string>
#include <vector>

namespace run {

struct Options {
  std::vector<std::string> columns;  ///< in the order given, as typed
  std::string input = "-";           ///< TABLE; "-" for standard input
  std::string output = "-";          ///< OUTPUT; "-" for standard output
  std::string encoding;              ///< the table's encoding; empty: names go as typed
  std::string tool;                  ///< the tool to run; empty: beside veldrak-run, else the PATH
  std::string titleFile;             ///< where VELDRAK.TIT is kept; empty: not kept
  std::string logFile;               ///< where VELDRAK.LOG is kept; empty: not kept
  bool convertLineEnds = true;       ///< a table without CR is read as LF lines
  bool handleBom = true;             ///< a UTF-8 byte order mark is set aside and put back
  bool checkShape = true;            ///< rows with another field count than the header's fail
  bool csv = false;                  ///< the table is a spreadsheet export: quoted fields may hold ';', CR, LF
  bool quiet = false;                ///< no notes and no progress line
  bool verbose = false;              ///< the tool's console lines on standard error as they come
  bool help = false;
  bool version = false;
};

/// Reads the arguments after the program's name into `options`. Returns an
/// empty text when they are complete, else what is wrong with them (one
/// line, no program name). --help and --version need no column.
std::string parseOptions(const std::vector<std::string>& args, Options& options);

/// The text of --help.
std::string helpText();

}  // namespace run
