// End-to-end runs of the real veldrak-run and the real tool in fresh
// temporary directories: the exit code, standard output and error, OUTPUT,
// and what the directories hold afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "faults/fault_support.hpp"
#include "workdir.hpp"

namespace {

using faults::TempDir;

struct JobResult {
  int exitCode = -1;  ///< 128 + the signal when a signal ended it
  std::string out;
  std::string err;
};

// Runs veldrak-run in `dir` with `args`, `in` as its standard input, a clean
// environment (UTF-8 locale) with `environment` added, and its temporary
// directory `temp`. `watch` gets its pid while it runs; `inChild` runs in the
// child right before veldrak-run is executed.
JobResult runJob(const TempDir& dir, const std::vector<std::string>& args, const std::string& in = "",
                 const std::map<std::string, std::string>& environment = {}, const TempDir* temp = nullptr,
                 const std::function<void(pid_t)>& watch = {}, const std::function<void()>& inChild = {}) {
  TempDir capture;
  capture.write("in", in);
  int out = ::open(capture.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = ::open(capture.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string tempDir = temp != nullptr ? temp->path() : capture.path();
  faults::ChildEnd end = faults::runChild(
      dir.path(), out,
      [&]() -> int {
        int input = ::open(capture.file("in").c_str(), O_RDONLY);
        ::dup2(input, 0);
        ::dup2(err, 2);
        testing_support::cleanRunEnvironment();
        ::setenv("TMPDIR", tempDir.c_str(), 1);
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        if (inChild) inChild();
        std::vector<std::string> all;
        if (faults::throughRunner()) all.emplace_back(VELDRAK_RUNNER);
        all.emplace_back(VELDRAK_RUN_BINARY);
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        return 127;
      },
      watch);
  ::close(out);
  ::close(err);
  JobResult r;
  r.exitCode = end.exited ? end.exitCode : 128 + end.signal;
  r.out = capture.read("out");
  r.err = capture.read("err");
  // Standard error is a text stream on Windows: its lines end in CR LF.
  if (faults::throughRunner())
    for (std::size_t at; (at = r.err.find("\r\n")) != std::string::npos;) r.err.erase(at, 1);
  return r;
}

// The tool run directly on `table` for each column in turn: its last
// VELDRAK.OUT.
std::string directOutput(const std::string& table, const std::vector<std::string>& columns) {
  TempDir dir;
  dir.write("VELDRAK.EIN", table);
  for (const std::string& column : columns) {
    faults::RunOutcome run = faults::runVeldrak(dir, {column});
    EXPECT_TRUE(run.end.exited);
    dir.write("VELDRAK.EIN", dir.read("VELDRAK.OUT"));
  }
  return dir.read("VELDRAK.OUT");
}

// The names left in `dir` besides `expected`: veldrak-run leaves no working
// file and no private directory behind.
std::vector<std::string> leftOver(const TempDir& dir, const std::vector<std::string>& expected) {
  std::vector<std::string> left;
  for (const std::string& name : dir.names())
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) left.push_back(name);
  return left;
}

const std::string kTable = "Name;Price;Qty\r\nApple;1.20;3\r\n\"Pear\";\" 0.99 \";\"7\"\r\n";

TEST(RunEndToEndTest, ExitCodesAndMessages) {
  struct Case {
    const char* name;
    std::string table;
    std::vector<std::string> args;
    int exitCode;
    std::string message;  // the whole of standard error
  };
  const std::string longLine = "a;b\r\n" + std::string(40000, 'x') + "\r\n";
  const std::vector<Case> cases = {
      {"success", kTable, {"Price", "-i", "t.csv", "-o", "out.csv"}, 0, ""},
      {"column not found",
       kTable,
       {"Weight", "-i", "t.csv", "-o", "out.csv"},
       1,
       "veldrak-run: column 'Weight' not found in the table's header (the tool reported STOP)\n"},
      {"no column",
       kTable,
       {"-i", "t.csv"},
       2,
       "veldrak-run: no column given\nTry 'veldrak-run --help' for more information.\n"},
      {"an unknown option",
       kTable,
       {"--frobnicate", "x"},
       2,
       "veldrak-run: unrecognized option '--frobnicate'\nTry 'veldrak-run --help' for more information.\n"},
      {"an ambiguous option",
       kTable,
       {"--no", "x"},
       2,
       "veldrak-run: option '--no' is ambiguous\nTry 'veldrak-run --help' for more information.\n"},
      {"a missing value",
       kTable,
       {"x", "-o"},
       2,
       "veldrak-run: option requires a value -- 'o'\nTry 'veldrak-run --help' for more information.\n"},
      {"a missing table",
       kTable,
       {"Price", "-i", "none.csv"},
       2,
       "veldrak-run: cannot read 'none.csv': No such file or directory\n"},
      {"a name the encoding lacks",
       kTable,
       {"Gr\xC3\xB6\xC3\x9F"
        "e",
        "-e", "ASCII", "-i", "t.csv"},
       2,
       "veldrak-run: cannot convert the column name 'Gr\xC3\xB6\xC3\x9F"
       "e' to ASCII: Invalid or incomplete multibyte or wide character\n"},
      {"a ragged row",
       "a;b;c\r\n1;2;3\r\n1;2\r\n",
       {"b", "-i", "t.csv", "-o", "out.csv"},
       3,
       "veldrak-run: line 3 has 2 fields, the header 3 (a ';' inside quotes, or a ragged row?); no output written, "
       "--ragged accepts it\n"},
      {"a run-time error of the tool",
       longLine,
       {"a", "-i", "t.csv", "-o", "out.csv"},
       4,
       "veldrak-run: the tool reported error 5 (Unzul\xC3\xA4ssiger Funktionsaufruf) while reading the table\n"},
      {"no tool", kTable, {"Price", "-i", "t.csv", "--tool", "./none"}, 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("t.csv", c.table);
    dir.write("out.csv", "old");
    JobResult r = runJob(dir, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    // The system's own words for an error differ on Windows, and a name is
    // shown in the console's code page: up to them.
    std::size_t own = std::min(c.message.rfind(": "), c.message.find('\''));
    if (c.exitCode == 4 && c.message.empty())
      EXPECT_EQ(r.err.substr(0, 31), "veldrak-run: cannot run the too");
    else if (faults::throughRunner() && c.exitCode == 2 && own > 12 && own != std::string::npos)
      EXPECT_EQ(r.err.substr(0, own), c.message.substr(0, own));
    else
      EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(dir.read("out.csv"), c.exitCode == 0 ? directOutput(c.table, {"Price"}) : "old")
        << "OUTPUT is replaced only after a clean run";
    EXPECT_EQ(leftOver(dir, {"t.csv", "out.csv"}), std::vector<std::string>{});
  }
}

TEST(RunEndToEndTest, TheOutputIsTheToolsOwn) {
  struct Case {
    const char* name;
    std::string table;
    std::vector<std::string> columns;
  };
  const std::vector<Case> cases = {
      {"one column", kTable, {"price"}},
      {"two columns, each by the tool's rules", kTable, {"Price", "QTY"}},
      {"blanks and quotes around names", "\" Name \";Qty;x\r\n a ;\"1\";\"\"\"\r\n", {"qty", "name"}},
      {"an LF inside a CR LF cell goes as it is", "Name;Note;Qty\r\nA;\"two\nlines\";3\r\nB;x\n;4\r\n", {"note"}},
      {"a last line without its line end", "a;b\r\n1;2", {"a"}},
      {"a large table", faults::largeTable(200000).input, {"Price"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("t.csv", c.table);
    std::vector<std::string> args = c.columns;
    args.insert(args.end(), {"-i", "t.csv", "-o", "out.csv"});
    JobResult r = runJob(dir, args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("out.csv"), directOutput(c.table, c.columns));
    EXPECT_EQ(dir.read("t.csv"), c.table) << "the table is never changed";
  }
}

TEST(RunEndToEndTest, LineEndsAndByteOrderMark) {
  struct Case {
    const char* name;
    std::string table;
    std::vector<std::string> options;
    int exitCode;
    std::string output;  // "direct" for the tool's own, run directly
    std::string column = "price";
  };
  const std::string bom = "\xEF\xBB\xBF";
  const std::vector<Case> cases = {
      {"LF lines keep LF", "Name;Price\nA;1\nB;2\n", {}, 0, "\"Name\"\n\"A\"\n\"B\"\n"},
      {"an LF table gains a last LF", "Name;Price\nA;1", {}, 0, "\"Name\"\n\"A\"\n"},
      {"CR LF lines keep CR LF", "Name;Price\r\nA;1\r\n", {}, 0, "\"Name\"\r\n\"A\"\r\n"},
      // Made CR LF, it would succeed: its LF lines would be lines.
      {"a CR far on: the table goes as it is, one long line",
       "Name;Price\n" + std::string(2 << 20, 'x') + "\r\n",
       {},
       4,
       "old"},
      {"a mark before the header is put back", bom + "Name;Price\r\nA;1\r\n", {}, 0, bom + "\"Name\"\r\n\"A\"\r\n"},
      {"a mark and LF lines", bom + "Name;Price\nA;1\n", {}, 0, bom + "\"Name\"\n\"A\"\n"},
      {"--no-line-ends: the tool reads one line", "Name;Price\nA;1\n", {"--no-line-ends"}, 0, "direct", "name"},
      {"--no-bom: the mark stays in the first name", bom + "Price;Name\r\nA;1\r\n", {"--no-bom"}, 1, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("t.csv", c.table);
    dir.write("out.csv", "old");
    std::vector<std::string> args = {c.column, "-i", "t.csv", "-o", "out.csv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    JobResult r = runJob(dir, args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(dir.read("out.csv"), c.output == "direct" ? directOutput(c.table, {c.column}) : c.output);
  }
}

TEST(RunEndToEndTest, EncodingOfTheName) {
  // "Größe" in Windows-1252 in the table, typed in UTF-8.
  const std::string table =
      "Name;Gr\xF6\xDF"
      "e;Qty\r\nA;1;2\r\n";
  const std::string typed =
      "Gr\xC3\xB6\xC3\x9F"
      "e";
  TempDir dir;
  dir.write("t.csv", table);
  JobResult r = runJob(dir, {typed, "--encoding", "windows-1252", "-i", "t.csv"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "\"Name\";\"Qty\"\r\n\"A\";\"2\"\r\n");
  r = runJob(dir, {typed, "-i", "t.csv"});
  EXPECT_EQ(r.exitCode, 1) << "with no option the UTF-8 bytes go as typed";
  if (faults::throughRunner()) return;  // the console's code page, not the locale, on Windows
  r = runJob(dir, {typed, "--encoding", "windows-1252", "-i", "t.csv"}, "", {{"LANG", "C"}, {"LC_ALL", "C"}});
  EXPECT_EQ(r.exitCode, 2) << "in an ASCII locale the name is no text";
}

TEST(RunEndToEndTest, TheShapeCheck) {
  struct Case {
    const char* name;
    std::string table;
    std::vector<std::string> options;
    int exitCode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a ';' inside quotes",
       "Sorte;Preis;Menge\r\nA;1;2\r\n\"Sorte Gr\xC3\xB6\xC3\x9F"
       "e; 2. Wahl\";3;4\r\nB;5;6\r\n",
       {},
       3,
       "veldrak-run: line 3 has 4 fields, the header 3 (a ';' inside quotes, or a ragged row?); no output written, "
       "--ragged accepts it\n"},
      {"a longer row first found",
       "a;b\r\n1;2;3\r\n1\r\n",
       {},
       3,
       "veldrak-run: line 2 has 3 fields, the header 2 (a ';' inside quotes, or a ragged row?); no output written, "
       "--ragged accepts it\n"},
      {"an empty line inside the table",
       "a;b\r\n\r\n1;2\r\n",
       {},
       3,
       "veldrak-run: line 2 has 1 fields, the header 2 (a ';' inside quotes, or a ragged row?); no output written, "
       "--ragged accepts it\n"},
      {"an LF inside a cell does not end its line", "a;b\r\n\"x\ny\";2\r\n", {}, 0, ""},
      {"a last empty line is named",
       "a;b\r\n1;2\r\n\r\n",
       {},
       0,
       "veldrak-run: note: the last line (line 3) is empty; it is written as a \"\" row\n"},
      {"an LF just before a CR keeps the CR in the line",
       "a;b\r\n\"x\n\r\ny\";2\r\n\r\n",
       {},
       0,
       "veldrak-run: note: the last line (line 3) is empty; it is written as a \"\" row\n"},
      {"a last empty line of an LF table",
       "a;b\n1;2\n\n",
       {},
       0,
       "veldrak-run: note: the last line (line 3) is empty; it is written as a \"\" row\n"},
      {"--quiet leaves the note out", "a;b\r\n1;2\r\n\r\n", {"-q"}, 0, ""},
      {"--ragged accepts it", "a;b\r\n1;2;3\r\n", {"--ragged"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("t.csv", c.table);
    std::vector<std::string> args = {"a", "-i", "t.csv", "-o", "out.csv"};
    if (c.table.substr(0, 5) == "Sorte") args[0] = "Preis";
    args.insert(args.end(), c.options.begin(), c.options.end());
    JobResult r = runJob(dir, args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(dir.exists("out.csv"), c.exitCode == 0);
  }
}

TEST(RunEndToEndTest, StandardInputAndOutput) {
  TempDir dir;
  TempDir temp;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"Price"},
                                               {"Price", "-i", "-", "-o", "-"},
                                               {"-i-", "-o-", "--", "Price"},
                                               {"--inp=-", "-qo-", "Price"}}) {
    SCOPED_TRACE(args.size());
    JobResult r = runJob(dir, args, kTable, {}, &temp);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, directOutput(kTable, {"Price"}));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.names(), std::vector<std::string>{}) << "the caller's directory gets no file";
    std::vector<std::string> left;
    for (const std::string& name : temp.names())
      if (name.rfind("wine-", 0) != 0) left.push_back(name);  // the runner's own
    EXPECT_EQ(left, std::vector<std::string>{}) << "the private directory is gone";
  }
}

// guards: with standard output closed the tool was started without one
// (dup2 onto itself kept close-on-exec), exit 4.
TEST(RunEndToEndTest, ClosedStandardStreams) {
  if (faults::throughRunner()) GTEST_SKIP() << "closing a stream of a program started through wine is not this";
  const std::vector<std::vector<int>> closings = {{0}, {1}, {2}, {1, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : closings) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    TempDir dir;
    dir.write("t.csv", kTable);
    JobResult r = runJob(dir, {"Price", "-i", "t.csv", "-o", "out.csv"}, "", {}, nullptr, {}, [&]() {
      for (int fd : closed) ::close(fd);
    });
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(dir.read("out.csv"), directOutput(kTable, {"Price"}));
    EXPECT_EQ(leftOver(dir, {"t.csv", "out.csv"}), std::vector<std::string>{});
  }
}

TEST(RunEndToEndTest, TheOtherFilesAndTheConsole) {
  TempDir dir;
  dir.write("t.csv", kTable);
  JobResult r = runJob(dir, {"Price", "Qty", "-i", "t.csv", "--title", "head.txt", "--log=run.log", "-v"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(dir.read("head.txt"), "Name;Price;Qty\r\n") << "the table's own header, from the first run";
  // Both runs' records, in turn.
  std::string log = dir.read("run.log");
  EXPECT_EQ(log.substr(0, 35), "Searching for column \"price\".\r\n\r\n\r\n");
  EXPECT_NE(log.find("Searching for column \"qty\"."), std::string::npos) << log;
  // --verbose: the tool's console lines, CR LF made LF, once for each run.
  EXPECT_NE(r.err.find("Column: price\nThe file 'VELDRAK.EIN' is in checking...\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Column: qty\n"), std::string::npos);
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
  r = runJob(dir, {"--version"});
  EXPECT_EQ(r.out, "veldrak-run " VELDRAK_VERSION "\n");
  r = runJob(dir, {"--help"});
  EXPECT_EQ(r.out.substr(0, 27), "Usage: veldrak-run [OPTION]");
  EXPECT_EQ(r.exitCode, 0);
}

TEST(RunEndToEndTest, TwoJobsInOneDirectory) {
  TempDir dir;
  faults::LargeTable large = faults::largeTable(300000);
  dir.write("t.csv", large.input);
  JobResult first;
  JobResult second;
  std::thread other([&]() { second = runJob(dir, {"Qty", "-i", "t.csv", "-o", "qty.csv"}); });
  first = runJob(dir, {"Price", "-i", "t.csv", "-o", "price.csv"});
  other.join();
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(dir.read("price.csv"), large.output);
  EXPECT_EQ(dir.read("qty.csv"), directOutput(large.input, {"Qty"}));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"price.csv", "qty.csv", "t.csv"}));
}

TEST(RunEndToEndTest, ABreakLeavesTheOutputAsItWas) {
  if (faults::throughRunner()) GTEST_SKIP() << "signals sent to the job are POSIX's";
  TempDir dir;
  dir.write("t.csv", faults::largeTable(4000000).input);
  dir.write("out.csv", "old");
  // The break comes once the tool has begun its output.
  JobResult r = runJob(dir, {"Price", "-i", "t.csv", "-o", "out.csv"}, "", {}, nullptr, [&](pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const std::string& name : dir.names())
        if (name.rfind(".veldrak-run-", 0) == 0 && dir.exists(name + "/VELDRAK.OUT")) {
          ::kill(pid, SIGINT);
          return;
        }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_EQ(r.err.substr(0, 24), "veldrak-run: interrupted");
  EXPECT_EQ(dir.read("out.csv"), "old");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.csv", "t.csv"}));
}

}  // namespace
