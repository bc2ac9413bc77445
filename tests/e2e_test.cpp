// End-to-end runs of the real binary in fresh temporary directories, with
// standard output redirected: the console bytes, every file, the exit code.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "driver/statement_places.hpp"
#include "fields/field_walker.hpp"
#include "support/reports.hpp"
#include "workdir.hpp"

namespace {

using testing_support::fullLog;
using testing_support::maskAddress;
using testing_support::maskedReport;
using testing_support::maskLogStamp;
using testing_support::RunResult;
using testing_support::surveyLines;
using testing_support::Workdir;

const std::string kBanner =
    "VELDRAK - removes one named column from a semicolon-separated table\r\n"
    "Written by the VELDRAK developers, version 1.1\r\n"
    "https://veldrak.example.org/\r\n";
const char* kWorkingFiles[] = {"VELDRAK.OUT", "VELDRAK.TIT", "VELDRAK.LOG"};

// Arguments that a runner cannot hand to a Windows program as they are:
// the program gets one command line, in which the runner puts an empty
// argument or one with a blank inside quotes and a quote behind a
// backslash (the command tail keeps both), and bytes outside ASCII are
// taken for UTF-8 and converted.
bool changedOnWindows(const std::vector<std::string>& args) {
  if (!faults::throughRunner()) return false;
  for (const std::string& a : args) {
    if (a.empty() || a.find_first_of(" \t\"") != std::string::npos) return true;
    for (char c : a)
      if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

std::string announce(const std::string& name) { return "Checking column '" + name + "'.\r\nColumn: " + name + "\r\n"; }

TEST(EndToEndTest, UsageWhenNoColumnIsGiven) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"   "}, {" ", "  "}}) {
    SCOPED_TRACE(args.size());
    if (changedOnWindows(args)) continue;
    Workdir dir;
    RunResult r = dir.run(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(maskAddress(r.out), kBanner + "Syntax: VELDRAK column\r\ncolumn is the column name.\r\n\r\n" +
                                      maskedReport("STOP", driver::kStartUsage));
    for (const char* name : kWorkingFiles) EXPECT_FALSE(dir.exists(name)) << name;
  }
}

TEST(EndToEndTest, TheColumnNameIsNormalised) {
  struct Case {
    std::vector<std::string> args;
    std::string name;
  };
  const std::vector<Case> cases = {
      {{"Price"}, "price"},
      {{"unit", "price"}, "unit price"},
      {{"  price  "}, "price"},
      {{"\"Price\""}, "\"price\""},
      {{"\tX"}, "\tx"},
      {{"\x8E"
        "Pfel",
        "\x84"},
       "\x8E"
       "pfel \x84"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (changedOnWindows(c.args)) continue;
    Workdir dir;
    RunResult r = dir.run(c.args);
    EXPECT_EQ(maskAddress(r.out),
              kBanner + announce(c.name) + maskedReport("Datei nicht gefunden", driver::kSurveyOpen));
  }
}

TEST(EndToEndTest, No87IsEchoedFirst) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string first;
  };
  const std::vector<Case> cases = {
      {"a value", {{"NO87", "Kein Koprozessor"}}, "Kein Koprozessor\r\n"},
      {"leading blanks skipped", {{"NO87", "   x y"}}, "x y\r\n"},
      {"blanks only", {{"NO87", "   "}}, ""},
      {"empty", {{"NO87", ""}}, ""},
      {"lower-case name", {{"no87", "x"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir dir;
    RunResult r = dir.run({}, c.env);
    EXPECT_EQ(r.out.substr(0, c.first.size() + kBanner.size()), c.first + kBanner);
  }
}

TEST(EndToEndTest, TheTypicalRun) {
  Workdir dir;
  const std::string input = "Name;Price;Qty\r\nApple;1.20;3\r\n\"Pear\";\"0.99\";\"7\"\r\n";
  dir.write("VELDRAK.EIN", input);
  RunResult r = dir.run({"price"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + announce("price") + surveyLines(3, 3, 3) +
                       "Sorting by column 2 \r\n"
                       "Column identified as column 2  (last found string)\r\n"
                       "Read and killed: 2 lines.\r\n");
  EXPECT_EQ(dir.read("VELDRAK.OUT"), "\"Name\";\"Qty\"\r\n\"Apple\";\"3\"\r\n\"Pear\";\"7\"\r\n");
  EXPECT_EQ(dir.read("VELDRAK.TIT"), "Name;Price;Qty\r\n");
  std::string log = dir.read("VELDRAK.LOG");
  EXPECT_EQ(maskLogStamp(log), fullLog("price"));
  EXPECT_EQ(dir.read("VELDRAK.EIN"), input) << "the input is never changed";
}

// guards: with standard output closed, VELDRAK.LOG was opened as descriptor
// 1, and the console lines went into it ahead of its own.
TEST(EndToEndTest, ClosedStandardStreamsLeaveTheFilesAsTheyWouldBe) {
  if (faults::throughRunner()) GTEST_SKIP() << "closed descriptors are POSIX's";
  const std::string input = "Name;Price;Qty\r\nApple;1.20;3\r\n";
  const struct {
    const char* name;
    std::vector<int> closed;
  } cases[] = {
      {"standard input and output", {0, 1}}, {"all three", {0, 1, 2}}, {"standard output", {1}},
      {"standard output and error", {1, 2}}, {"standard input", {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir dir;
    dir.write("VELDRAK.EIN", input);
    const int nowhere = ::open("/dev/null", O_WRONLY);
    faults::ChildEnd end = faults::runChild(dir.path(), nowhere, [&]() -> int {
      for (int fd : c.closed) ::close(fd);
      faults::execVeldrak({"Price"});
    });
    ::close(nowhere);
    EXPECT_TRUE(end.exited && end.exitCode == 0 && !end.hung) << end.signal;
    EXPECT_EQ(maskLogStamp(dir.read("VELDRAK.LOG")), fullLog("price"));
    EXPECT_EQ(dir.read("VELDRAK.OUT"), "\"Name\";\"Qty\"\r\n\"Apple\";\"3\"\r\n");
    EXPECT_EQ(dir.read("VELDRAK.TIT"), "Name;Price;Qty\r\n");
  }
}

TEST(EndToEndTest, HeaderMatches) {
  struct Case {
    const char* name;
    std::string input;
    std::string column;
    std::string console;  // from the first header match on
    std::string output;
  };
  const std::vector<Case> cases = {
      {"the column last", "Name;Qty;Price\r\nx;1;2\r\n", "price",
       "Sorting by column 3 \r\nColumn identified as column 3  (last found string)\r\nRead and killed: 1 lines.\r\n",
       "\"Name\";\"Qty\"\r\n\"x\";\"1\"\r\n"},
      {"the only column", "Price\r\n1\r\n\r\n", "price",
       "Sorting by column 1 \r\nColumn identified as column 1  (last found string)\r\nRead and killed: 2 lines.\r\n",
       "\r\n\r\n\r\n"},
      {"duplicates: the last match decides", "a;b;A\r\n1;2;3;4\r\n", "a",
       "Sorting by column 1 \r\nSorting by column 3 \r\nColumn identified as column 3  (last found string)\r\n"
       "Read and killed: 1 lines.\r\n",
       "\"b\"\r\n\"1\";\"2\";\"4\"\r\n"},
      {"quoted and padded names", "\" Price \";x\r\n\"Q\" ;y\r\n", "price",
       "Sorting by column 1 \r\nColumn identified as column 1  (last found string)\r\nRead and killed: 1 lines.\r\n",
       "\"x\"\r\n\"y\"\r\n"},
      {"a data line with fewer fields", "a;b;c\r\n1;2;3\r\nonly\r\n\r\n", "c",
       "Sorting by column 3 \r\nColumn identified as column 3  (last found string)\r\nRead and killed: 3 lines.\r\n",
       "\"a\";\"b\"\r\n\"1\";\"2\"\r\n\"only\"\r\n\"\"\r\n"},
      {"blanks outside quotes keep them", " \"price\" ;b\r\n", "price",
       "Column 'price' not found.\r\n\r\n" + maskedReport("STOP", driver::kDataNotFound), "\"\"price\"\";\"b\"\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir dir;
    dir.write("VELDRAK.EIN", c.input);
    RunResult r = dir.run({c.column});
    std::string out = maskAddress(r.out);
    std::size_t from = out.find(" lines.\r\n");
    ASSERT_NE(from, std::string::npos) << out;
    EXPECT_EQ(out.substr(from + 9), c.console);
    EXPECT_EQ(dir.read("VELDRAK.OUT"), c.output);
    EXPECT_EQ(dir.read("VELDRAK.TIT"), c.input.substr(0, c.input.find('\r') + 2));
  }
}

TEST(EndToEndTest, ColumnNotFoundKeepsEveryFieldAndStops) {
  Workdir dir;
  dir.write("VELDRAK.EIN", "Name; Price ;Qty\r\n\"Apple\" ;1;\"x\"\"y\"\r\n");
  dir.write("VELDRAK.OUT", std::string(10000, '#'));
  RunResult r = dir.run({"weight"});
  EXPECT_EQ(maskAddress(r.out), kBanner + announce("weight") + surveyLines(3, 3, 2) +
                                    "Column 'weight' not found.\r\n\r\n" + maskedReport("STOP", driver::kDataNotFound));
  EXPECT_EQ(dir.read("VELDRAK.OUT"), "\"Name\";\"Price\";\"Qty\"\r\n\"Apple\"\";\"1\";\"x\"\"y\"\r\n")
      << "an older, longer output file is replaced whole";
  EXPECT_EQ(dir.read("VELDRAK.LOG").substr(0, 36), "Searching for column \"weight\".\r\n\r\n\r\n");
  EXPECT_EQ(dir.read("VELDRAK.TIT"), "Name; Price ;Qty\r\n");
}

TEST(EndToEndTest, SurveyFigures) {
  struct Case {
    const char* name;
    std::string input;
    std::string figures;
  };
  const std::vector<Case> cases = {
      {"one line", "a;b\r\n", surveyLines(2, 2, 1)},
      {"an empty line makes the minimum 1", "a;b;c\r\n\r\nx;y\r\n", surveyLines(3, 1, 3)},
      {"separators between quotes count", "\"a;b\";c\r\n", surveyLines(3, 3, 1)},
      {"10,000 separators in every line", std::string(10000, ';') + "\r\n", surveyLines(10001, 10000, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir dir;
    dir.write("VELDRAK.EIN", c.input);
    RunResult r = dir.run({"zz"});
    EXPECT_EQ(r.out.substr(0, kBanner.size() + announce("zz").size() + c.figures.size()),
              kBanner + announce("zz") + c.figures);
  }
}

TEST(EndToEndTest, FileFailures) {
  struct Case {
    const char* name;
    void (*prepare)(const Workdir&);
    std::string tail;  // the console from the survey lines on
    bool logAndOutputEmpty;
  };
  const std::vector<Case> cases = {
      {"the input missing", [](const Workdir&) {}, maskedReport("Datei nicht gefunden", driver::kSurveyOpen), false},
      {"a directory as the input", [](const Workdir& d) { ::mkdir((d.path() + "/VELDRAK.EIN").c_str(), 0755); },
       maskedReport("Pfad-/Datei-Zugriffsfehler", driver::kSurveyOpen), false},
      {"an empty input", [](const Workdir& d) { d.write("VELDRAK.EIN", ""); },
       surveyLines(1, 10000, 0) + maskedReport("Eingabe nach Dateiende", driver::kHeaderRead), true},
      // guards: a FIFO without a writer once held the run at its open for good.
      {"a FIFO without a writer as the input",
       [](const Workdir& d) { ::mkfifo((d.path() + "/VELDRAK.EIN").c_str(), 0644); },
       surveyLines(1, 10000, 0) + maskedReport("Eingabe nach Dateiende", driver::kHeaderRead), true},
      {"a directory as the output",
       [](const Workdir& d) {
         d.write("VELDRAK.EIN", "Name;Price\r\nx;1\r\n");
         ::mkdir((d.path() + "/VELDRAK.OUT").c_str(), 0755);
       },
       surveyLines(2, 2, 2) + maskedReport("Pfad-/Datei-Zugriffsfehler", driver::kHeaderOpenOutput), false},
      {"the output on a full disk",
       [](const Workdir& d) {
         d.write("VELDRAK.EIN", "Name;Price\r\nx;1\r\n");
         ::symlink("/dev/full", (d.path() + "/VELDRAK.OUT").c_str());
       },
       surveyLines(2, 2, 2) +
           "Sorting by column 2 \r\nColumn identified as column 2  (last found string)\r\nRead and killed: 1 "
           "lines.\r\n" +
           maskedReport("Diskette/Festplatte voll", driver::kDataCloseAll),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir dir;
    c.prepare(dir);
    RunResult r = dir.run({"price"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(maskAddress(r.out), kBanner + announce("price") + c.tail);
    if (c.logAndOutputEmpty) {
      EXPECT_EQ(dir.read("VELDRAK.LOG"), "");
      EXPECT_EQ(dir.read("VELDRAK.OUT"), "");
      EXPECT_FALSE(dir.exists("VELDRAK.TIT"));
    }
  }
}

TEST(EndToEndTest, AWorkingFileLinkedToTheInputNeverCutsIt) {
  // guards: the same-file check once compared names only, so a link from an
  // output file to the input let the first transfer cut the table away.
  for (const char* name : kWorkingFiles) {
    SCOPED_TRACE(name);
    Workdir dir;
    const std::string input = "Name;Price\r\nx;1\r\n";
    dir.write("VELDRAK.EIN", input);
    ::symlink("VELDRAK.EIN", (dir.path() + "/" + name).c_str());
    RunResult r = dir.run({"price"});
    EXPECT_NE(r.out.find("\r\nDatei bereits ge\x94"
                         "ffnet in Zeile"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(dir.read("VELDRAK.EIN"), input);
  }
}

TEST(EndToEndTest, TheFileSizeLimitEndsTheRunLikeAFullDisk) {
  if (faults::throughRunner()) GTEST_SKIP() << "file size limits are POSIX's";
  // guards: the size-limit signal once killed the run, its log unwritten and
  // no report shown.
  Workdir dir;
  std::string input = "a;b\r\n";
  // 600,000 bytes of output: one gathered write (512 KiB) fails in the data
  // pass, the rest would go at the close. The failure is reported where the
  // write was handed over, and nothing is added to the other files after it.
  for (int i = 0; i < 200000; ++i) input += "x;y\r\n";
  dir.write("VELDRAK.EIN", input);
  dir.fileSizeLimit = 64 * 1024;
  RunResult r = dir.run({"b"});
  EXPECT_EQ(r.exitCode, 0);
  std::string out = maskAddress(r.out);
  const std::string ending = "Sorting by column 2 \r\n" + maskedReport("Diskette/Festplatte voll", driver::kDataWrite);
  ASSERT_GE(out.size(), ending.size()) << out;
  EXPECT_EQ(out.substr(out.size() - ending.size()), ending);
  EXPECT_EQ(dir.read("VELDRAK.LOG"), "Searching for column \"b\".\r\n\r\n") << "the other files are closed complete";
  EXPECT_EQ(dir.read("VELDRAK.OUT").size(), 64u * 1024) << "the output holds what fit";
}

// The output reaches the file a 512-byte block at a time as each fills, so a
// full disk shows in the data pass unless only the last, unfinished block is
// left for the close; the closing report never comes before a failure the
// data pass met. guards: the last gathered part of the output (up to 512
// KiB) once went only at the close, after "Read and killed".
TEST(EndToEndTest, AFullDiskNearTheEndShowsInTheDataPass) {
  if (faults::throughRunner()) GTEST_SKIP() << "made with a file size limit, which is POSIX's";
  std::string input = "a;b\r\n";
  for (int i = 0; i < 20000; ++i) input += "1;2;3;4;5;6;7;8;9;0\r\n";  // 740,005 bytes of output
  struct Case {
    unsigned long limit;
    std::string ending;
    std::string log;  // its first lines; the date line follows when the data pass ended
  };
  const std::string logStart = "Searching for column \"b\".\r\n\r\n";
  const Case cases[] = {
      {716800, "Sorting by column 2 \r\n" + maskedReport("Diskette/Festplatte voll", driver::kDataWrite), logStart},
      {739839, "Sorting by column 2 \r\n" + maskedReport("Diskette/Festplatte voll", driver::kDataWrite), logStart},
      {739900,
       "Column identified as column 2  (last found string)\r\nRead and killed: 20000 lines.\r\n" +
           maskedReport("Diskette/Festplatte voll", driver::kDataCloseAll),
       logStart + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    Workdir dir;
    dir.write("VELDRAK.EIN", input);
    dir.fileSizeLimit = c.limit;
    RunResult r = dir.run({"b"});
    const std::string out = maskAddress(r.out);
    ASSERT_GE(out.size(), c.ending.size()) << out;
    EXPECT_EQ(out.substr(out.size() - c.ending.size()), c.ending);
    const std::string log = dir.read("VELDRAK.LOG");
    EXPECT_EQ(log.substr(0, c.log.size()), c.log);
    EXPECT_EQ(log.size() > c.log.size(), c.limit == 739900) << log;
    EXPECT_EQ(dir.read("VELDRAK.OUT").size(), c.limit) << "the output holds what fit";
  }
  // A rebuilt header that fills a block fails at its own write, before the
  // log's lines (the title file, 402 bytes, fits, as does the console output).
  Workdir dir;
  std::string header = "b";
  for (int i = 0; i < 200; ++i) header += ";h";
  dir.write("VELDRAK.EIN", header + "\r\n1;2\r\n");
  dir.fileSizeLimit = 500;
  RunResult r = dir.run({"b"});
  const std::string out = maskAddress(r.out);
  const std::string ending =
      "Sorting by column 1 \r\n" + maskedReport("Diskette/Festplatte voll", driver::kHeaderWrite);
  ASSERT_GE(out.size(), ending.size()) << out;
  EXPECT_EQ(out.substr(out.size() - ending.size()), ending);
  EXPECT_EQ(dir.read("VELDRAK.LOG"), "");
  EXPECT_EQ(dir.read("VELDRAK.TIT"), header + "\r\n");
  EXPECT_EQ(dir.read("VELDRAK.OUT").size(), 500u);
}

TEST(EndToEndTest, ARebuiltLineBeyondTheLongestTextRaises5) {
  Workdir dir;
  std::string wide;
  for (int i = 0; i < 10923; ++i) wide += i ? ";x" : "x";
  dir.write("VELDRAK.EIN", "a;b\r\n1;2\r\n" + wide + "\r\n3;4\r\n");
  RunResult r = dir.run({"b"});
  std::string out = maskAddress(r.out);
  EXPECT_NE(out.find("Sorting by column 2 \r\n" + maskedReport("Unzul\x84ssiger Funktionsaufruf", fields::kPlaceJoin)),
            std::string::npos)
      << out;
  EXPECT_EQ(dir.read("VELDRAK.OUT"), "\"a\"\r\n\"1\"\r\n") << "the lines before stay, the long one is not written";
}

// A text value holds at most 32,767 bytes: the first join with the column
// name that passes it raises 5 at its own statement, and what came before
// stays as it was.
TEST(EndToEndTest, AJoinWithTheColumnNameBeyondTheLongestTextRaises5) {
  if (faults::throughRunner()) GTEST_SKIP() << "a Windows command line holds at most 32,767 characters";
  struct Case {
    std::size_t length;
    std::uint16_t place;
    bool filesOpened;  // the header pass had begun
  };
  const Case cases[] = {
      {32744, driver::kHeaderLogSearch, true},  // the log's search line: 21 + 1 + name + 1 + 1 bytes
      {32760, driver::kStartColumn, false},     // "Column: " and the name
      {32766, driver::kStartChecking, false},   // the name and "'."
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Workdir dir;
    dir.write("VELDRAK.EIN", "a;b\r\n1;2\r\n");
    RunResult r = dir.run({std::string(c.length, 'n')});
    const std::string out = maskAddress(r.out);
    const std::string tail = maskedReport("Unzul\x84ssiger Funktionsaufruf", c.place);
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(dir.exists("VELDRAK.LOG"), c.filesOpened);
    if (c.filesOpened) {
      EXPECT_EQ(dir.read("VELDRAK.LOG"), "");
      EXPECT_EQ(dir.read("VELDRAK.OUT"), "\"a\";\"b\"\r\n");
    }
  }
  // One byte shorter, every join fits.
  Workdir dir;
  dir.write("VELDRAK.EIN", "a;b\r\n");
  dir.run({std::string(32743, 'n')});
  EXPECT_EQ(dir.read("VELDRAK.LOG").substr(0, 22), "Searching for column \"");
  EXPECT_EQ(dir.read("VELDRAK.LOG").size(), 32767u + 2 + 2 + 2 + 21);
}

// guards: the data walk's tables (about 70 KiB) once stood on the program's
// stack, and a run under `ulimit -s 64` crashed on the first data line.
TEST(EndToEndTest, ARunOnASmallStackWritesWhatAnyRunWrites) {
  if (faults::throughRunner()) GTEST_SKIP() << "stack limits are POSIX's";
  // Short lines, lines of more than 8 KiB (walked byte by byte) and lines of
  // many fields, on every path of the data pass: in batches, one by one, and
  // on the workers.
  std::string input = "Name;Price;Qty\r\n";
  for (int i = 0; i < 30000; ++i) {
    input += "Apple;" + std::to_string(i) + ";\"" + std::to_string(i % 7) + "\"\r\n";
    if (i % 5000 == 0) input += std::string(9000, 'x') + ";" + std::string(9000, 'y') + ";z\r\n";
    if (i % 3000 == 0) {
      for (int f = 0; f < 2000; ++f) input += "f;";
      input += "\r\n";
    }
  }
  const struct {
    const char* name;
    bool oneProcessor;
  } cases[] = {{"every processor", false}, {"one processor", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto onOne = [] {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(static_cast<std::size_t>(::sched_getcpu()), &one);
      ::sched_setaffinity(0, sizeof one, &one);
    };
    Workdir plain, small;
    for (const Workdir* dir : {&plain, &small}) dir->write("VELDRAK.EIN", input);
    if (c.oneProcessor) plain.beforeExec = onOne;
    small.beforeExec = [&] {
      if (c.oneProcessor) onOne();
      struct rlimit limit {
        64 * 1024, 64 * 1024
      };
      ::setrlimit(RLIMIT_STACK, &limit);
    };
    const RunResult want = plain.run({"price"});
    const RunResult got = small.run({"price"});
    ASSERT_EQ(got.exitCode, 0) << "128 + the signal that ended it";
    EXPECT_EQ(maskAddress(got.out), maskAddress(want.out));
    EXPECT_NE(got.out.find("Read and killed: 30016 lines."), std::string::npos) << got.out;
    // Megabytes: compared without printing them.
    for (const char* name : {"VELDRAK.OUT", "VELDRAK.TIT"}) EXPECT_TRUE(small.read(name) == plain.read(name)) << name;
    EXPECT_EQ(maskLogStamp(small.read("VELDRAK.LOG")), fullLog("price"));
  }
}

TEST(EndToEndTest, MoreLinesThanASinglePrecisionCounterHolds) {
  // 2^24 + 3 lines: a float counter would stop at 16,777,216 and drop lines.
  const std::size_t lines = (std::size_t{1} << 24) + 3;
  std::string input = "k;v\r\n";
  input.reserve(lines * 3 + 8);
  for (std::size_t i = 1; i < lines - 1; ++i) input += "1\r\n";
  input += "last;9\r\n";
  Workdir dir;
  dir.write("VELDRAK.EIN", input);
  input.clear();
  input.shrink_to_fit();
  RunResult r = dir.run({"k"});
  EXPECT_NE(r.out.find("A sum of 1.677722E+07 lines.\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Read and killed: 1.677722E+07 lines.\r\n"), std::string::npos) << r.out;
  std::string out = dir.read("VELDRAK.OUT");
  EXPECT_EQ(out.size(), 5 + (lines - 2) * 2 + 5) << "every line is written";
  EXPECT_EQ(out.substr(out.size() - 5), "\"9\"\r\n");
}

}  // namespace
