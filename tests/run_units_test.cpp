// veldrak-run's own units: its command line and its reading of the tool's
// console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/options.hpp"
#include "run/tool_console.hpp"

namespace {

TEST(RunOptionsTest, ReadsTheCommandLine) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string wrong;  // the complaint; empty when the line is complete
    std::vector<std::string> columns;
    std::string input = "-";
    std::string output = "-";
  };
  const std::vector<Case> cases = {
      {"options around the columns", {"a", "-i", "t.csv", "b", "--output=o.csv"}, "", {"a", "b"}, "t.csv", "o.csv"},
      {"a value glued to a short option", {"-it.csv", "-oo.csv", "a"}, "", {"a"}, "t.csv", "o.csv"},
      {"a long option shortened", {"--in", "t.csv", "--out=o", "a"}, "", {"a"}, "t.csv", "o"},
      {"'--' ends the options", {"--", "-i", "--x"}, "", {"-i", "--x"}},
      {"'-' alone is a column", {"-"}, "", {"-"}},
      {"bundled flags, then a value", {"-qvi", "t", "a"}, "", {"a"}, "t"},
      {"an unknown long option", {"--frob", "a"}, "unrecognized option '--frob'", {}},
      {"an ambiguous prefix", {"--no", "a"}, "option '--no' is ambiguous", {}},
      {"a value for a flag", {"--quiet=yes", "a"}, "option '--quiet' takes no value", {}},
      {"a long option without its value", {"a", "--log"}, "option '--log' needs a value", {}},
      {"a short option without its value", {"a", "-e"}, "option requires a value -- 'e'", {}},
      {"an unknown short option", {"-x", "a"}, "invalid option -- 'x'", {}},
      {"no column", {"-i", "t"}, "no column given", {}},
      {"a blank column", {"a", "  "}, "a column name must not be empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run::Options options;
    EXPECT_EQ(run::parseOptions(c.args, options), c.wrong);
    if (!c.wrong.empty()) continue;
    EXPECT_EQ(options.columns, c.columns);
    EXPECT_EQ(options.input, c.input);
    EXPECT_EQ(options.output, c.output);
  }
  run::Options flags;
  ASSERT_EQ(run::parseOptions({"--ragged", "--no-bom", "--no-line", "-q", "--help"}, flags), "");
  EXPECT_FALSE(flags.checkShape);
  EXPECT_FALSE(flags.handleBom);
  EXPECT_FALSE(flags.convertLineEnds);
  EXPECT_TRUE(flags.quiet);
  EXPECT_TRUE(flags.help) << "--help needs no column";
}

// The tool's console as it writes it to a stream.
const std::string kSurvey =
    "Checking column 'price'.\r\nColumn: price\r\nThe file 'VELDRAK.EIN' is in checking...\r\n"
    "Maximum of 3 columns.\r\nMinimum of 2 columns.\r\nA sum of 12 lines.\r\n";
const std::string kReportTail = " in Zeile Keine Zeilennummer in Modul VELDRAK  an Adresse 6569:00C8\r\n";

TEST(RunToolConsoleTest, ReadsHowTheToolEnded) {
  struct Case {
    const char* name;
    std::string out;
    run::ToolEnd end;
    bool surveyed;
    bool closing;
    int errorNumber = 0;
    std::string reportText = "";
  };
  const std::string killed =
      "Sorting by column 2 \r\nColumn identified as column 2  (last found string)\r\nRead and killed: 11 lines.\r\n";
  const std::vector<Case> cases = {
      {"a clean run", kSurvey + killed, run::ToolEnd::done, true, true},
      {"not found", kSurvey + "Column 'price' not found.\r\n\r\n\r\nSTOP" + kReportTail, run::ToolEnd::notFound, true,
       false, 0, "STOP"},
      {"a stop without the not-found line", kSurvey + "\r\n\r\nSTOP" + kReportTail, run::ToolEnd::error, true, false, 0,
       "STOP"},
      {"an error in the survey", "\r\nUnzul\x84ssiger Funktionsaufruf" + kReportTail, run::ToolEnd::error, false, false,
       5, "Unzul\x84ssiger Funktionsaufruf"},
      {"the first of two reports decides",
       kSurvey + killed + "\r\nDiskette/Festplatte voll" + kReportTail + "\r\nEingabe nach Dateiende" + kReportTail,
       run::ToolEnd::error, true, true, 61, "Diskette/Festplatte voll"},
      {"the fallback text names no number", kSurvey + "\r\nFehler kann nicht ausgegeben werden" + kReportTail,
       run::ToolEnd::error, true, false, 0, "Fehler kann nicht ausgegeben werden"},
      {"a break", kSurvey + "*Unterbrochen*", run::ToolEnd::broken, true, false},
      {"a report's words without an address", kSurvey + "\r\nSTOP in Zeile Keine Zeilennummer in Modul VELDRAK ",
       run::ToolEnd::unfinished, true, false},
      {"cut off in the survey", "Maximum of 3 columns.\r\nMinimum of 2 col", run::ToolEnd::unfinished, false, false},
      {"nothing", "", run::ToolEnd::unfinished, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run::ToolConsole console = run::readToolConsole(c.out);
    EXPECT_EQ(console.end, c.end);
    EXPECT_EQ(console.surveyed, c.surveyed);
    EXPECT_EQ(console.closingSeen, c.closing);
    EXPECT_EQ(console.errorNumber, c.errorNumber);
    EXPECT_EQ(console.reportText, c.reportText);
  }
  run::ToolConsole figures = run::readToolConsole(kSurvey);
  EXPECT_EQ(figures.maxColumns, 3);
  EXPECT_EQ(figures.minColumns, 2);
}

}  // namespace
