// veldrak-run's own units: its command line, its reading of the tool's
// console, and the shape reader held against the tool's line rules written
// out plainly (reference_rules.hpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "faults/fault_support.hpp"
#include "reference_rules.hpp"
#include "run/options.hpp"
#include "run/table_files.hpp"
#include "run/tool_console.hpp"

namespace {

TEST(RunOptionsTest, ReadsTheCommandLine) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string wrong;  // the complaint; empty when the line is complete
    std::vector<std::string> columns;
    // Rows that leave these out expect "-", which is also what the parser must leave in place when
    // neither -i nor -o is given.
    std::string input = "-";
    std::string output = "-";
  };
  // A long option may be cut short as long as one option fits: "--in" is taken as --input, but
  // "--no" begins both --no-bom and --no-line and is refused. In "-qvi" the flags q and v take
  // nothing, so i takes the next argument, "t". The names with a NUL are built with a length of 5,
  // since a plain literal would end at the NUL.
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
      {"a CR in a name", {"Na\rme"}, "a column name must not hold a CR, LF or NUL", {}},
      {"an LF in a name", {"Name\n"}, "a column name must not hold a CR, LF or NUL", {}},
      {"a NUL in a name", {std::string("Na\0me", 5)}, "a column name must not hold a CR, LF or NUL", {}},
      {"--csv: a CR and an LF in a name go carried", {"Na\r\nme", "--csv"}, "", {"Na\r\nme"}},
      {"--csv: a NUL in a name", {"--csv", std::string("Na\0me", 5)}, "a column name must not hold a NUL", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run::Options options;
    EXPECT_EQ(run::parseOptions(c.args, options), c.wrong);
    // After a complaint only its text is compared; what the parser left in the options is not
    // looked at.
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
  for (const std::vector<std::string>& args : {std::vector<std::string>{"/?"}, {"-i", "t", "/?"}}) {
    run::Options windows;
    EXPECT_EQ(run::parseOptions(args, windows), "");
    EXPECT_TRUE(windows.help) << "/? asks for the help as Windows programs take it";
  }
  run::Options afterEnd;
  ASSERT_EQ(run::parseOptions({"--", "/?"}, afterEnd), "");
  EXPECT_EQ(afterEnd.columns, std::vector<std::string>{"/?"}) << "after '--' it is a column";
}

// The tool's console as it writes it to a stream.
const std::string kSurvey =
    "Checking column 'price'.\r\nColumn: price\r\nThe file 'VELDRAK.EIN' is in checking...\r\n"
    "Maximum of 3 columns.\r\nMinimum of 2 columns.\r\nA sum of 12 lines.\r\n";
// All that follows the error text in a complete report. The case without an address writes its
// words out instead, as the address is what makes a report count.
const std::string kReportTail = " in Zeile Keine Zeilennummer in Modul VELDRAK  an Adresse 6569:00C8\r\n";

TEST(RunToolConsoleTest, ReadsHowTheToolEnded) {
  struct Case {
    const char* name;
    std::string out;
    run::ToolEnd end;
    // True in the cases that hold the whole of kSurvey; a console cut off within its last lines is
    // not surveyed. In the same way `closing` is true where the text of `killed` is present.
    bool surveyed;
    bool closing;
    int errorNumber = 0;
    std::string reportText = "";
  };
  const std::string killed =
      "Sorting by column 2 \r\nColumn identified as column 2  (last found string)\r\nRead and killed: 11 lines.\r\n";
  // STOP alone is an error; only after the line that says the column was not found does it mean
  // notFound. The number is found from the report's text, so STOP and the fallback text leave it
  // at 0. With two reports, 61 followed by 62, the first one gives both text and number. A report
  // that breaks off before its address leaves the run unfinished and its text empty.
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

// The quoted separators of a line, by the rule written out whole: a field
// that opens a quote (after blanks) and closes it past a ';'.
bool quotedSeparator(std::string_view line) {
  // At the top of the loop `i` is the start of a field, so a quote counts as opening only when
  // nothing but blanks comes before it.
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i < line.size() && line[i] == '"') {
      std::size_t close = std::string_view::npos;
      // Looks for the closing quote and steps over quotes written twice. In "x"";""y" the quote at
      // 0 opens, the pairs at 2 and 5 are skipped, and the one at 8 closes; the ';' at 4 lies
      // between, so the line has a quoted separator.
      for (std::size_t j = i + 1; j < line.size(); ++j) {
        if (line[j] != '"') continue;
        if (j + 1 < line.size() && line[j + 1] == '"') {
          ++j;
          continue;
        }
        close = j;
        break;
      }
      // An open quote runs to the end of the line, so there is no later field to look at.
      if (close == std::string_view::npos) return false;  // never closed
      if (line.substr(i, close - i).find(';') != std::string_view::npos) return true;
      i = close + 1;
    }
    // The search starts past a closing quote, or at the start of a field that opened none. Quotes
    // in the middle of a field are passed over: in x"y;z" the ';' ends the field, and z" opens
    // nothing.
    std::size_t next = line.find(';', i);
    if (next == std::string_view::npos) return false;
    i = next + 1;
  }
}

// The shape of `bytes` by the reference rules.
run::Shape referenceShape(std::string_view bytes) {
  run::Shape shape;
  std::vector<std::string> lines = reference::readLines(bytes).lines;
  shape.lines = static_cast<long long>(lines.size());
  for (std::size_t n = 0; n < lines.size(); ++n) {
    // Separators inside quotes count too. With the header a;b, the row "x;y";2 has two of them and
    // so three fields, which makes it the bad line.
    long long fields = reference::separatorsIn(lines[n]) + 1;
    if (n == 0) {
      shape.header = lines[0];
      shape.headerFields = fields;
    } else if (fields != shape.headerFields && shape.badLine == 0) {
      // An empty last line is let off, though it counts as one field; an empty line further up is
      // still a bad line if the header has more fields.
      bool lastAndEmpty = n + 1 == lines.size() && lines[n].empty();
      if (!lastAndEmpty) {
        // Lines are numbered from 1, which leaves 0 free to mean that none was found. Only the
        // first bad line is kept.
        shape.badLine = static_cast<long long>(n + 1);
        shape.badFields = fields;
      }
    }
    if (shape.quotedSeparatorLine == 0 && quotedSeparator(lines[n]))
      shape.quotedSeparatorLine = static_cast<long long>(n + 1);
  }
  // A table whose single line is empty does not count, because that line is the header.
  shape.lastLineEmpty = lines.size() > 1 && lines.back().empty();
  return shape;
}

// `error` is not compared here; the tests that read a file check it themselves before they call
// this.
void expectSameShape(const run::Shape& got, const run::Shape& want) {
  EXPECT_EQ(got.header, want.header);
  EXPECT_EQ(got.headerFields, want.headerFields);
  EXPECT_EQ(got.lines, want.lines);
  EXPECT_EQ(got.badLine, want.badLine);
  EXPECT_EQ(got.badFields, want.badFields);
  EXPECT_EQ(got.quotedSeparatorLine, want.quotedSeparatorLine);
  EXPECT_EQ(got.lastLineEmpty, want.lastLineEmpty);
}

// Stops feeding once the reader refuses more, but still asks it for the shape. `piece` must be
// above 0 for a table that is not empty, or `at` would never move on; the last piece may be
// shorter, as substr cuts it to what is left.
run::Shape shapeInPieces(std::string_view bytes, std::size_t piece) {
  run::ShapeReader reader(false);
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    if (!reader.take(bytes.substr(at, piece))) break;
  return reader.finish();
}

TEST(RunShapeTest, FindsTheFaultsAQuoteOrARowMakes) {
  struct Case {
    const char* name;
    std::string table;
    long long badLine;
    long long quotedSeparatorLine;
  };
  const std::vector<Case> cases = {
      {"an even table", "a;b\r\n1;2\r\n", 0, 0},
      {"a short row", "a;b;c\r\n1;2;3\r\n1;2\r\n", 3, 0},
      {"a ';' inside quotes", "a;b\r\n\"x;y\";2\r\n", 2, 2},
      {"a quoted ';' in every row keeps the counts even", "a;b;c\r\n\"x;y\";2\r\n\"u;v\";3\r\n", 0, 2},
      {"one in the header", "\"a;b\";c\r\n1;2;3\r\n", 0, 1},
      {"after blanks", "a;b;c\r\n1;  \"x;y\"\r\n", 0, 2},
      {"quotes written twice inside", "a;b;c\r\n\"x\"\";\"\"y\";2\r\n", 0, 2},
      {"a quote closed before the ';'", "a;b\r\n\"x\";\"y\"\r\n", 0, 0},
      {"an empty quoted field", "a;b\r\n\"\";\"\"\r\n", 0, 0},
      {"a quote that never closes", "a;b\r\n\"x;y\r\n", 0, 0},
      {"a quote inside a field opens nothing", "a;b;c\r\nx\"y;z\";1\r\n", 0, 0},
      {"the closing quote last on the line", "a;b\r\nx;\"y;z\"\r\n", 2, 2},
      {"an LF in a quoted cell stays in the line", "a;b\r\n\"x\ny\";2\r\n", 0, 0},
      {"a NUL between two quotes", std::string("a;b\r\n\"x\"\0\";y\";2\r\n", 17), 2, 2},
      {"the data ends at byte 26", "a;b\r\n1;2\r\n\x1a\"x;y\"\r\n", 0, 0},
      {"a last empty line is a \"\" row", "a;b\r\n1;2\r\n\r\n", 0, 0},
      {"after a quote inside an earlier field", "a;b;c\r\nx\"y;\"u;v\"\r\n", 0, 2},
      {"quotes across a 64-byte word", "a;b\r\n" + std::string(59, 'x') + ";\"u;v\"\r\n", 2, 2},
      {"a quote written twice across a word",
       "a;b\r\n" + std::string(60, 'x') + ";\"u\"\";v\"\r\n" + std::string(62, 'y') + ";\"\"\";\r\n", 2, 2},
  };
  // Each table goes in as one piece and is held against both the numbers written here and the
  // reference rules, so a slip in the reference shows up too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run::Shape shape = shapeInPieces(c.table, c.table.size());
    EXPECT_EQ(shape.badLine, c.badLine);
    EXPECT_EQ(shape.quotedSeparatorLine, c.quotedSeparatorLine);
    expectSameShape(shape, referenceShape(c.table));
  }
}

TEST(RunShapeTest, AgreesWithTheReferenceRulesInPiecesAndFromAFile) {
  // Tables of the bytes the rules turn on, cut into pieces of every size.
  const std::string alphabet = std::string("a;\" \r\n\0\x1a", 8) + ";\"\r\n";
  // A fixed seed gives the same tables on every run, so a failure can be repeated.
  std::mt19937 random(35);
  faults::TempDir dir;
  for (int round = 0; round < 3000; ++round) {
    std::string table;
    std::size_t size = random() % 40;
    for (std::size_t i = 0; i < size; ++i) table += alphabet[random() % alphabet.size()];
    SCOPED_TRACE(testing::PrintToString(table));
    run::Shape want = referenceShape(table);
    // Tables here have at most 39 bytes, so the piece of 64 hands over the whole table at once,
    // while the small ones part a CR from its LF or a quote from its twin.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{64}})
      expectSameShape(shapeInPieces(table, piece), want);
    if (round % 100 == 0) {
      dir.write("t.csv", table);
      run::Shape fromFile = run::readShape(dir.file("t.csv"), false);
      EXPECT_EQ(fromFile.error, 0);
      expectSameShape(fromFile, want);
      // With `true` only the header and its field count are compared; the rest of the shape is not
      // relied on.
      run::Shape header = run::readShape(dir.file("t.csv"), true);
      EXPECT_EQ(header.header, want.header);
      EXPECT_EQ(header.headerFields, want.headerFields);
    }
    // Stops at the first table that fails, so that the trace shows one table and not thousands.
    if (testing::Test::HasFailure()) return;
  }
}

TEST(RunShapeTest, AgreesWithTheReferenceRulesAcrossWordsAndStretches) {
  // Longer lines, mostly plain bytes: quotes, separators and line ends fall
  // on every place of the 64-byte words the lines are read by, and the
  // file is read in stretches that cut it anywhere.
  const std::string rare = std::string("\" ;\r\n\0\x1a", 7);
  std::mt19937 random(3535);
  faults::TempDir dir;
  for (int round = 0; round < 400; ++round) {
    // Even rounds start with a proper header of three fields; in odd rounds the header is whatever
    // the random bytes make.
    std::string table = round % 2 == 0 ? "a;b;c\r\n" : "";
    std::size_t size = random() % 700;
    auto odds = static_cast<unsigned>(3 + random() % 20);  // one byte in `odds` is not plain
    // One rare byte in eight is drawn from all seven, two of which are NUL and 26, so about one
    // rare byte in 28 is either. Half the CRs bring an LF along, which may take the table one byte
    // past `size`.
    while (table.size() < size) {
      if (random() % odds != 0) {
        table += 'x';
      } else {
        // NUL and 26 seldom, so that most tables are read past them.
        char c = rare[random() % (random() % 8 == 0 ? rare.size() : rare.size() - 2)];
        table += c == '\r' && random() % 2 == 0 ? std::string("\r\n") : std::string(1, c);
      }
    }
    SCOPED_TRACE(testing::PrintToString(table));
    run::Shape want = referenceShape(table);
    for (std::size_t piece : {std::size_t{7}, std::size_t{64}, std::size_t{100}, table.size() + 1})
      expectSameShape(shapeInPieces(table, piece), want);
    dir.write("t.csv", table);
    // A table may be shorter than 40 bytes, so this also covers more stretches than there are
    // bytes.
    for (unsigned stretches : {2U, 3U, 7U, 40U}) {
      run::Shape fromFile = run::readShape(dir.file("t.csv"), false, nullptr, stretches);
      EXPECT_EQ(fromFile.error, 0);
      expectSameShape(fromFile, want);
    }
    if (testing::Test::HasFailure()) return;
  }
}

TEST(RunShapeTest, FindsTheFieldsTheToolTakesForAName) {
  struct Case {
    const char* name;
    std::string header;
    std::string column;
    std::vector<long long> fields;
  };
  // Matches are numbered from 1 and listed in order, all of them and not just the first. Blanks
  // are ignored around both names, and quotes around a field. In the case with bytes above 127,
  // the first field has 96 where the name has B6; only A to Z are folded, so these stay different
  // and field 2 alone matches.
  const std::vector<Case> cases = {
      {"named twice", "Name;Price;Price", "Price", {2, 3}},
      {"A to Z equal to a to z", "PRICE;x;price", "Price", {1, 3}},
      {"quotes and blanks around a field", "\" Price \";x; Price", "price", {1, 3}},
      {"blanks around the name", "Price;x", "  Price ", {1}},
      {"only A to Z change case",
       "Gr\xC3\x96\xC3\x9F"
       "e;gr\xC3\xB6\xC3\x9F"
       "e",
       "gr\xC3\xB6\xC3\x9F"
       "e",
       {2}},
      {"not there", "a;b", "c", {}},
      {"an empty last field", "a;", "a", {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run::fieldsNamed(c.header, c.column), c.fields);
  }
}

}  // namespace
