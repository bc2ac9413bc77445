// End-to-end runs of the real veldrak-run and the real tool in fresh
// temporary directories: the exit code, standard output and error, OUTPUT,
// and what the directories hold afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "faults/fault_support.hpp"
#include "workdir.hpp"

namespace {

using faults::TempDir;

// A child's answer when the machine refuses what a case needs (a mount).
constexpr int kCannotArrange = 77;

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
        // A job that the test watches may be signalled.
        std::vector<std::string> all = faults::runnerCommand(static_cast<bool>(watch));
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
       "veldrak-run: line 3 has 2 fields, the header 3: rows of other lengths; no output written (--ragged accepts "
       "them)\n"},
      {"a CR in a column name",
       kTable,
       {"Price\r", "-i", "t.csv", "-o", "out.csv"},
       2,
       "veldrak-run: a column name must not hold a CR, LF or NUL\nTry 'veldrak-run --help' for more information.\n"},
      {"an LF in a column name",
       kTable,
       {"Pri\nce", "-i", "t.csv", "-o", "out.csv"},
       2,
       "veldrak-run: a column name must not hold a CR, LF or NUL\nTry 'veldrak-run --help' for more information.\n"},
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
  const std::string hint =
      "not found in the table's header (the tool reported STOP); a table in another encoding than the name's is "
      "read with --encoding (as -e windows-1252)\n";
  EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), hint.size())), hint);
  r = runJob(dir, {"Qty", "--encoding", "nonsense", "-i", "t.csv"});
  EXPECT_EQ(r.exitCode, 2);
  const std::string unknown = "veldrak-run: unknown encoding 'nonsense' (--encoding); ";
  EXPECT_EQ(r.err.substr(0, unknown.size()), unknown);
  if (!faults::throughRunner()) { EXPECT_EQ(r.err, unknown + "'iconv -l' lists the names this system knows\n"); }
  r = runJob(dir, {"Weight", "-i", "t.csv"});
  EXPECT_EQ(r.err, "veldrak-run: column 'Weight' not found in the table's header (the tool reported STOP)\n")
      << "an ASCII name is the same in every encoding";
  if (faults::throughRunner()) return;  // the console's code page, not the locale, on Windows
  r = runJob(dir, {typed, "--encoding", "windows-1252", "-i", "t.csv"}, "", {{"LANG", "C"}, {"LC_ALL", "C"}});
  EXPECT_EQ(r.exitCode, 2) << "in an ASCII locale the name is no text";
  r = runJob(dir, {"Qty", "--encoding", "UTF-16LE", "-i", "t.csv"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err,
            "veldrak-run: the column name 'Qty' in UTF-16LE holds a CR, LF or NUL byte, which ends the tool's command "
            "line\n");
}

// Makes `at` a file system of `size` of its own, in a mount namespace of the
// calling process alone; false where the machine refuses it.
bool smallFileSystem(const std::string& at, const char* size) {
  std::string options = std::string("size=") + size;
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("veldrak-run-tests", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

TEST(RunEndToEndTest, AFullDiskNamesWhereItCouldNotWrite) {
  if (faults::throughRunner()) GTEST_SKIP() << "mounts are POSIX's";
  std::string lfTable = "Name;Price\n";
  std::string crLfTable = "Name;Price\r\n";
  for (int i = 0; i < 20000; ++i) {
    lfTable += "apple;1.20\n";
    crLfTable += "apple;1.20\r\n";
  }
  // A spreadsheet export whose output is twice the tool's: every quote of
  // a value goes through the tool as one byte and comes out doubled.
  std::string quotesTable = "Name;Price\r\n";
  for (int i = 0; i < 4000; ++i) quotesTable += "\"" + std::string(100, '"') + "\";a\r\n";
  struct Case {
    const char* name;
    std::string table;
    bool onSmallDisk;  // the table itself on the small file system, with room for it and less than its output
    std::string message;
    const char* size = nullptr;  // of the small file system, where not the usual
    std::vector<std::string> options = {};
  };
  const std::string copyFailed =
      "veldrak-run: cannot write the table's working copy in 'small': No space left on device\n";
  const std::vector<Case> cases = {
      {"converting an LF table", lfTable, false, copyFailed},
      {"setting a byte order mark aside", "\xEF\xBB\xBF" + crLfTable, false, copyFailed},
      {"the tool's output", crLfTable, true,
       "veldrak-run: the disk is full in 'small': the tool reported error 61 (Diskette/Festplatte voll) while "
       "writing the output\n"},
      // Room for the working copy and the tool's output, not for the tool's
      // output and OUTPUT's new file beside it (the output is less than a
      // block of the follower's, so it is given its form once the tool has
      // ended).
      {"a spreadsheet export's output given its form while the tool writes it",
       quotesTable,
       false,
       "veldrak-run: cannot write OUTPUT 'small/out.csv': No space left on device; nothing was replaced\n",
       "540k",
       {"--csv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("t.csv", c.table);
    std::filesystem::create_directory(dir.file("small"));
    std::string table = c.onSmallDisk ? "small/t.csv" : "t.csv";
    std::vector<std::string> args = {"Price", "-i", table, "-o", "small/out.csv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    JobResult r = runJob(dir, args, "", {}, nullptr, {}, [&] {
      const char* size = c.size != nullptr ? c.size : c.onSmallDisk ? "400k" : "160k";
      if (!smallFileSystem(dir.file("small"), size)) ::_exit(kCannotArrange);
      if (c.onSmallDisk) TempDir::writeAt(dir.file("small/t.csv"), c.table);
    });
    if (r.exitCode == kCannotArrange) GTEST_SKIP() << "cannot mount a file system here";
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(r.err, c.message);
  }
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
       "veldrak-run: line 3 has a ';' inside quotes; the tool splits at every ';', so the fields after it would "
       "shift; no output written (--csv reads the table as a spreadsheet export, quotes and all)\n"},
      {"a longer row first found",
       "a;b\r\n1;2;3\r\n1\r\n",
       {},
       3,
       "veldrak-run: line 2 has 3 fields, the header 2: rows of other lengths; no output written "
       "(--ragged accepts them)\n"},
      {"an empty line inside the table",
       "a;b\r\n\r\n1;2\r\n",
       {},
       3,
       "veldrak-run: line 2 has 1 fields, the header 2: rows of other lengths; no output written "
       "(--ragged accepts them)\n"},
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
      {"a ';' inside quotes in rows of even length",
       "a;b;c\r\n1;\"x;y\"\r\n2;\"u;v\"\r\n",
       {},
       3,
       "veldrak-run: line 2 has a ';' inside quotes; the tool splits at every ';', so the fields after it would "
       "shift; no output written (--csv reads the table as a spreadsheet export, quotes and all)\n"},
      {"a ';' inside quotes with --ragged",
       "a;b\r\n1;2;3\r\n\"x;y\";3\r\n",
       {"--ragged"},
       3,
       "veldrak-run: line 3 has a ';' inside quotes; the tool splits at every ';', so the fields after it would "
       "shift; no output written (--csv reads the table as a spreadsheet export, quotes and all)\n"},
      {"a ';' inside quotes in an LF table",
       "a;b\n\"x;y\"\n",
       {},
       3,
       "veldrak-run: line 2 has a ';' inside quotes; the tool splits at every ';', so the fields after it would "
       "shift; no output written (--csv reads the table as a spreadsheet export, quotes and all)\n"},
      {"quotes closed before their ';'", "a;b\r\n\"x\";\"y\"\"\"\r\n", {}, 0, ""},
      {"a column the header names twice",
       "a;b;\"A \"\r\n1;2;3\r\n",
       {"--ragged"},
       3,
       "veldrak-run: the header names column 'a' more than once, as fields 1 and 3; the tool would take all of "
       "them out of the header but only one out of each row; no output written\n"},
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

// --- What OUTPUT, --title and --log name, and what TABLE is ---

// A device of the test's own in `dir` with the numbers of the null (1, 3) or
// full (1, 7) device; false where none can be made (it takes root).
bool makeDevice(const TempDir& dir, const std::string& name, unsigned minor) {
  return ::mknod(dir.file(name).c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
}

struct NodeFacts {
  mode_t type = 0;  // S_IFREG, S_IFCHR, S_IFIFO, S_IFLNK; 0 for none
  mode_t permissions = 0;
  uid_t owner = 0;
  gid_t group = 0;
  dev_t device = 0;
};
NodeFacts nodeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {st.st_mode & S_IFMT, st.st_mode & 07777, st.st_uid, st.st_gid, st.st_rdev};
}

// Reads the FIFO `path` on a thread of its own until its writer closes it,
// without ever waiting for a writer that never comes (the deadline ends it).
class FifoReader {
 public:
  explicit FifoReader(const std::string& path)
      : thread_([this, path]() {
          int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd < 0) return;
          auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          char buffer[4096];
          while (std::chrono::steady_clock::now() < deadline) {
            struct pollfd p {
              fd, POLLIN, 0
            };
            if (::poll(&p, 1, 100) <= 0) continue;
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
              got_.append(buffer, static_cast<std::size_t>(n));
              opened_ = true;
            } else if (n == 0 && opened_) {
              break;  // the writer came and closed its end
            } else if (n == 0) {
              std::this_thread::sleep_for(std::chrono::milliseconds(1));  // no writer yet
            }
          }
          ::close(fd);
        }) {}
  std::string finish() {
    thread_.join();
    return got_;
  }

 private:
  std::string got_;
  bool opened_ = false;
  std::thread thread_;
};

// guards: -o on a device node replaced it with a regular file (as root, the
// machine's /dev/null), and -o on a link to standard output replaced the
// link; a FIFO got a file renamed over it.
TEST(RunEndToEndTest, AnOutputThatIsNoRegularFileIsWrittenThrough) {
  if (faults::throughRunner()) GTEST_SKIP() << "devices and FIFOs are POSIX's";
  enum Kind { nullDevice, fullDevice, fifo, linkToStdout };
  const struct {
    const char* name;
    Kind kind;
    int exitCode;
    std::string message;
  } rows[] = {
      {"a null device", nullDevice, 0, ""},
      {"a full device", fullDevice, 4, "veldrak-run: cannot write OUTPUT 'o': No space left on device\n"},
      {"a FIFO", fifo, 0, ""},
      {"a link to /proc/self/fd/1", linkToStdout, 0, ""},
  };
  const std::string want = directOutput(kTable, {"Price"});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    dir.write("t.csv", kTable);
    if (row.kind == nullDevice || row.kind == fullDevice) {
      if (!makeDevice(dir, "o", row.kind == nullDevice ? 3 : 7)) GTEST_SKIP() << "no device can be made here";
    } else if (row.kind == fifo) {
      ASSERT_EQ(::mkfifo(dir.file("o").c_str(), 0644), 0);
    } else {
      ASSERT_EQ(::symlink("/proc/self/fd/1", dir.file("o").c_str()), 0);
    }
    NodeFacts before = nodeOf(dir.file("o"));
    std::unique_ptr<FifoReader> reader;
    if (row.kind == fifo) reader = std::make_unique<FifoReader>(dir.file("o"));
    JobResult r = runJob(dir, {"Price", "-i", "t.csv", "-o", "o"});
    EXPECT_EQ(r.exitCode, row.exitCode);
    EXPECT_EQ(r.err, row.message);
    if (reader) { EXPECT_EQ(reader->finish(), want); }
    EXPECT_EQ(r.out, row.kind == linkToStdout ? want : "");
    NodeFacts after = nodeOf(dir.file("o"));
    EXPECT_EQ(after.type, before.type) << "OUTPUT was replaced";
    EXPECT_EQ(after.device, before.device);
    EXPECT_EQ(leftOver(dir, {"t.csv", "o"}), std::vector<std::string>{}) << "a working directory beside it";
  }
}

// guards: a mode-600 OUTPUT came back 644, and a symlink OUTPUT became a
// file of its own.
TEST(RunEndToEndTest, AnOutputKeepsItsModeOwnerAndLinks) {
  if (faults::throughRunner()) GTEST_SKIP() << "modes, owners and links are POSIX's";
  const std::string lfTable = "Name;Price\nA;1\n";
  const struct {
    const char* name;
    std::string table;
    mode_t mode;  // of the OUTPUT there before
    bool otherOwner;
  } modes[] = {
      {"mode 600", kTable, 0600, false},
      {"mode 600, an LF table given back its LFs", lfTable, 0600, false},
      {"mode 444, which its owner may not write", kTable, 0444, false},
      {"mode 640 of another owner", kTable, 0640, true},
  };
  ::umask(022);
  for (const auto& row : modes) {
    SCOPED_TRACE(row.name);
    if (row.otherOwner && ::geteuid() != 0) continue;  // only root may give a file away
    TempDir dir;
    dir.write("t.csv", row.table);
    dir.write("out.csv", "old");
    ASSERT_EQ(::chmod(dir.file("out.csv").c_str(), row.mode), 0);
    if (row.otherOwner) { ASSERT_EQ(::chown(dir.file("out.csv").c_str(), 4321, 4322), 0); }
    NodeFacts before = nodeOf(dir.file("out.csv"));
    JobResult r = runJob(dir, {"Price", "-i", "t.csv", "-o", "out.csv"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    NodeFacts after = nodeOf(dir.file("out.csv"));
    EXPECT_EQ(after.permissions, row.mode);
    EXPECT_EQ(after.owner, before.owner);
    EXPECT_EQ(after.group, before.group);
    EXPECT_NE(dir.read("out.csv"), "old");
  }

  // A link: the file it leads to gets the result, relative to the link's own
  // directory, through every link on the way; the links stay.
  TempDir dir;
  dir.write("t.csv", kTable);
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
  dir.write("sub/real.csv", "old");
  ASSERT_EQ(::symlink("real.csv", dir.file("sub/one").c_str()), 0);
  ASSERT_EQ(::symlink("sub/one", dir.file("two").c_str()), 0);
  ASSERT_EQ(::symlink("sub/made.csv", dir.file("dangling").c_str()), 0);
  for (const char* output : {"two", "dangling"}) {
    SCOPED_TRACE(output);
    JobResult r = runJob(dir, {"Price", "-i", "t.csv", "-o", output});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(nodeOf(dir.file(output)).type, static_cast<mode_t>(S_IFLNK)) << "the link was replaced";
  }
  EXPECT_EQ(dir.read("sub/real.csv"), directOutput(kTable, {"Price"}));
  EXPECT_EQ(dir.read("sub/made.csv"), directOutput(kTable, {"Price"}));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"dangling", "sub", "t.csv", "two"}));

  // A hard link: OUTPUT is a new file, the other name keeps the old one.
  dir.write("h1.csv", "old");
  ASSERT_EQ(::link(dir.file("h1.csv").c_str(), dir.file("h2.csv").c_str()), 0);
  EXPECT_EQ(runJob(dir, {"Price", "-i", "t.csv", "-o", "h1.csv"}).exitCode, 0);
  EXPECT_EQ(dir.read("h1.csv"), directOutput(kTable, {"Price"}));
  EXPECT_EQ(dir.read("h2.csv"), "old");
}

// guards: --log naming the table wrote over it, exit 0; a --log or --title
// that could not be written failed after OUTPUT had been replaced.
TEST(RunEndToEndTest, TheFilesOfAJobArePutInPlaceAllOrNone) {
  if (faults::throughRunner()) GTEST_SKIP() << "devices and links are POSIX's";
  const std::string result = directOutput(kTable, {"Price"});
  const struct {
    const char* name;
    std::vector<std::string> args;  // after "Price -i t.csv"
    int exitCode;
    std::string message;  // the start of standard error
  } rows[] = {
      {"all three", {"-o", "out.csv", "--title", "head.txt", "--log", "run.log"}, 0, ""},
      {"a --log that cannot be written",
       {"-o", "out.csv", "--title", "head.txt", "--log", "full"},
       4,
       "veldrak-run: cannot write --log 'full': No space left on device"},
      {"a --title that cannot be written",
       {"-o", "out.csv", "--title", "full", "--log", "run.log"},
       4,
       "veldrak-run: cannot write --title 'full'"},
      {"a --log in a missing directory",
       {"-o", "out.csv", "--title", "head.txt", "--log", "none/run.log"},
       4,
       "veldrak-run: cannot make a working directory in 'none'"},
      {"--log naming the table",
       {"-o", "out.csv", "--log", "t.csv"},
       2,
       "veldrak-run: --log 't.csv' is the table 't.csv'; nothing was written\n"},
      {"--title naming the table through a link",
       {"-o", "out.csv", "--title", "link"},
       2,
       "veldrak-run: --title 'link' is the table 't.csv'"},
      {"--log naming a hard link of the table", {"--log", "hard.csv"}, 2, "veldrak-run: --log 'hard.csv' is the table"},
      {"--log naming OUTPUT",
       {"-o", "out.csv", "--log", "./out.csv"},
       2,
       "veldrak-run: OUTPUT 'out.csv' and --log './out.csv' are one file; nothing was written\n"},
      {"--title and --log naming one new file",
       {"--title", "new.txt", "--log", "new.txt"},
       2,
       "veldrak-run: --title 'new.txt' and --log 'new.txt' are one file"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    dir.write("t.csv", kTable);
    for (const char* name : {"out.csv", "head.txt", "run.log"}) dir.write(name, "old");
    ASSERT_EQ(::symlink("t.csv", dir.file("link").c_str()), 0);
    ASSERT_EQ(::link(dir.file("t.csv").c_str(), dir.file("hard.csv").c_str()), 0);
    if (!makeDevice(dir, "full", 7)) GTEST_SKIP() << "no device can be made here";
    std::vector<std::string> args = {"Price", "-i", "t.csv"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    JobResult r = runJob(dir, args);
    EXPECT_EQ(r.exitCode, row.exitCode);
    EXPECT_EQ(r.err.substr(0, row.message.size()), row.message);
    EXPECT_EQ(dir.read("t.csv"), kTable) << "the table is never changed";
    bool done = row.exitCode == 0;
    EXPECT_EQ(dir.read("out.csv"), done ? result : "old");
    EXPECT_EQ(dir.read("head.txt"), done ? "Name;Price;Qty\r\n" : "old");
    EXPECT_NE(dir.read("run.log").substr(0, 9) == "Searching", !done);
    EXPECT_EQ(leftOver(dir, {"t.csv", "out.csv", "head.txt", "run.log", "link", "hard.csv", "full"}),
              std::vector<std::string>{});
  }
  // OUTPUT may be the table: it gets the result.
  TempDir dir;
  dir.write("t.csv", kTable);
  EXPECT_EQ(runJob(dir, {"Price", "-i", "t.csv", "-o", "t.csv"}).exitCode, 0);
  EXPECT_EQ(dir.read("t.csv"), result);
}

// guards: a relative link as TABLE was hard-linked as a link into the
// private directory and read from there (another file, exit 0); a FIFO
// exited 4, an empty table 4 with a misleading message.
TEST(RunEndToEndTest, TablesThatAreNoPlainFile) {
  if (faults::throughRunner()) GTEST_SKIP() << "links and FIFOs are POSIX's";
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("in").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
  const std::string other = "Name;Price\r\nwrong;1\r\n";
  dir.write("real.csv", kTable);
  dir.write("out/real.csv", other);  // where the link would lead from the working directory
  ASSERT_EQ(::symlink("../real.csv", dir.file("in/link.csv").c_str()), 0);
  JobResult r = runJob(dir, {"Price", "-i", "in/link.csv", "-o", "out/res.csv"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(dir.read("out/res.csv"), directOutput(kTable, {"Price"}));

  // A FIFO is read once, as standard input is.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
  std::thread writer([&]() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int fd = -1;
    while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
      fd = ::open(dir.file("fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO until a reader comes
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, 0);
    EXPECT_EQ(::write(fd, kTable.data(), kTable.size()), static_cast<ssize_t>(kTable.size()));
    ::close(fd);
  });
  r = runJob(dir, {"Price", "-i", "fifo"});
  writer.join();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, directOutput(kTable, {"Price"}));

  dir.write("empty.csv", "");
  dir.write("mark.csv", "\xEF\xBB\xBF");
  for (const auto& [args, name] : {std::pair{std::vector<std::string>{"Price", "-i", "empty.csv"}, "empty.csv"},
                                   std::pair{std::vector<std::string>{"Price", "-i", "mark.csv"}, "mark.csv"},
                                   std::pair{std::vector<std::string>{"Price"}, "-"}}) {
    SCOPED_TRACE(name);
    r = runJob(dir, args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, std::string("veldrak-run: cannot read '") + name + "': the table is empty\n");
  }
  EXPECT_EQ(leftOver(dir, {"in", "out", "real.csv", "fifo", "empty.csv", "mark.csv"}), std::vector<std::string>{});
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

// True once the job `pid` sleeps in a kernel function whose name holds
// `where`: it waits there.
bool waitsIn(pid_t pid, const std::string& where) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
  std::string at;
  std::getline(in, at);
  return at.find(where) != std::string::npos;
}

// guards: TERM or INT while the job read standard input or opened a FIFO
// exited 4 or 2 instead of 130.
TEST(RunEndToEndTest, AStopInEveryWaitEndsTheJobWith130) {
  if (faults::throughRunner()) GTEST_SKIP() << "signals sent to the job are POSIX's";
  enum Wait { tableFifoOpen, standardInput, outputFifoOpen };
  const struct {
    const char* name;
    Wait wait;
    std::vector<std::string> args;
    const char* kernelWait;
  } waits[] = {
      {"waiting for a FIFO table's writer", tableFifoOpen, {"Price", "-i", "fifo", "-o", "out.csv"}, "poll"},
      {"reading standard input", standardInput, {"Price", "-o", "out.csv"}, "poll"},
      {"opening a FIFO OUTPUT", outputFifoOpen, {"Price", "-i", "t.csv", "-o", "fifo"}, "wait_for_partner"},
  };
  for (const auto& w : waits) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(w.name) + ", signal " + std::to_string(signal));
      TempDir dir;
      TempDir temp;
      dir.write("t.csv", kTable);
      dir.write("out.csv", "old");
      ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
      bool waiting = false;
      JobResult r = runJob(
          dir, w.args, "", {}, &temp,
          [&](pid_t pid) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!waiting && std::chrono::steady_clock::now() < deadline) {
              waiting = waitsIn(pid, w.kernelWait);
              if (!waiting) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            ::kill(pid, signal);
          },
          [&]() {
            // Standard input from a FIFO the job holds at both ends: it never ends.
            if (w.wait == standardInput) ::dup2(::open(dir.file("fifo").c_str(), O_RDWR), 0);
          });
      EXPECT_TRUE(waiting) << "the job was never seen waiting";
      EXPECT_EQ(r.exitCode, 130);
      EXPECT_EQ(r.err, "veldrak-run: interrupted\n");
      EXPECT_EQ(dir.read("out.csv"), "old");
      EXPECT_EQ(nodeOf(dir.file("fifo")).type, static_cast<mode_t>(S_IFIFO));
      EXPECT_EQ(leftOver(dir, {"t.csv", "out.csv", "fifo"}), std::vector<std::string>{});
      EXPECT_EQ(leftOver(temp, {}), std::vector<std::string>{});
    }
  }
}

// guards: a job killed while its tool ran left the tool running and its
// private directory behind for good.
TEST(RunEndToEndTest, AKilledJobsToolEndsAndItsDirectoryGoes) {
  if (faults::throughRunner()) GTEST_SKIP() << "signals sent to the job are POSIX's";
  TempDir dir;
  dir.write("t.csv", kTable);
  // A tool that says where it runs and then waits for good.
  dir.write("tool.sh", "#!/bin/sh\necho $$ > " + dir.file("tool.pid.new") + " && mv " + dir.file("tool.pid.new") + " " +
                           dir.file("tool.pid") + "\nexec sleep 600\n");
  ASSERT_EQ(::chmod(dir.file("tool.sh").c_str(), 0755), 0);
  pid_t tool = 0;
  JobResult r = runJob(dir, {"Price", "-i", "t.csv", "-o", "out.csv", "--tool", dir.file("tool.sh")}, "", {}, nullptr,
                       [&](pid_t pid) {
                         auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                         while (!dir.exists("tool.pid") && std::chrono::steady_clock::now() < deadline)
                           std::this_thread::sleep_for(std::chrono::microseconds(200));
                         tool = static_cast<pid_t>(std::atoi(dir.read("tool.pid").c_str()));
                         ::kill(pid, SIGKILL);
                       });
  EXPECT_EQ(r.exitCode, 128 + SIGKILL);
  ASSERT_GT(tool, 0);
  auto gone = [&]() {
    std::ifstream in("/proc/" + std::to_string(tool) + "/stat");
    std::string stat;
    std::getline(in, stat);
    std::size_t close = stat.rfind(')');
    return !in || close == std::string::npos || stat.substr(close + 2, 1) == "Z";
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!gone() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(gone()) << "the tool outlived its job";
  if (!gone()) ::kill(tool, SIGKILL);
  EXPECT_EQ(leftOver(dir, {"t.csv", "tool.sh", "tool.pid"}).size(), 1u) << "the killed job's private directory";
  // The next job in the place removes it.
  r = runJob(dir, {"Price", "-i", "t.csv", "-o", "out.csv"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(leftOver(dir, {"t.csv", "tool.sh", "tool.pid", "out.csv"}), std::vector<std::string>{});
}

// A private directory is taken for abandoned only when its job's process is
// gone and nobody holds its owner file locked: a job seen from another pid
// namespace, or under a reused id, keeps its files.
TEST(RunEndToEndTest, OnlyAbandonedDirectoriesAreRemoved) {
  if (faults::throughRunner()) GTEST_SKIP() << "process ids and locks are POSIX's here";
  pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  TempDir dir;
  dir.write("t.csv", kTable);
  const std::string held = ".veldrak-run-" + std::to_string(dead) + "-held";
  const std::string free = ".veldrak-run-" + std::to_string(dead) + "-free";
  for (const std::string& d : {held, free}) {
    ASSERT_EQ(::mkdir(dir.file(d).c_str(), 0700), 0);
    dir.write(d + "/.owner", "");
    dir.write(d + "/VELDRAK.EIN", kTable);
  }
  int lock = ::open(dir.file(held + "/.owner").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  JobResult r = runJob(dir, {"Price", "-i", "t.csv", "-o", "out.csv"});
  ::close(lock);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(dir.exists(held + "/VELDRAK.EIN")) << "a directory whose owner lives was removed";
  EXPECT_FALSE(dir.exists(free));
}

// Makes every flock of this process and its children fail with ENOLCK, as on
// a network file system without its lock service; false where the system
// refuses the filter.
bool failEveryFlock() {
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_flock, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOLCK),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program {
    static_cast<unsigned short>(std::size(filter)), filter
  };
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// guards: a job failed to make its working directory where flock gives
// ENOLCK (a network file system without its lock service).
TEST(RunEndToEndTest, AFileSystemWithoutLocksTakesAJob) {
  if (faults::throughRunner()) GTEST_SKIP() << "the flock filter is Linux's";
#if !defined(__x86_64__)
  GTEST_SKIP() << "the filter is written for x86-64";
#endif
  TempDir dir;
  dir.write("t.csv", kTable);
  JobResult r = runJob(dir, {"Price", "-i", "t.csv", "-o", "out.csv"}, "", {}, nullptr, {}, [] {
    if (!failEveryFlock()) ::_exit(kCannotArrange);
  });
  if (r.exitCode == kCannotArrange) GTEST_SKIP() << "no seccomp filter here";
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(dir.read("out.csv"), directOutput(kTable, {"Price"}));
  EXPECT_EQ(leftOver(dir, {"t.csv", "out.csv"}), std::vector<std::string>{});
}

// guards: -o NUL exited 4 on Windows (a working directory beside a device,
// and a rename onto it).
TEST(RunEndToEndTest, TheNullDeviceOfWindows) {
  if (!faults::throughRunner()) GTEST_SKIP() << "NUL is Windows' null device";
  TempDir dir;
  dir.write("t.csv", kTable);
  for (const char* name : {"NUL", "nul"}) {
    SCOPED_TRACE(name);
    JobResult r = runJob(dir, {"Price", "-i", "t.csv", "-o", name});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(leftOver(dir, {"t.csv"}), std::vector<std::string>{});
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
  for (const char* help : {"--help", "/?"}) {
    SCOPED_TRACE(help);
    r = runJob(dir, {help});
    EXPECT_EQ(r.out.substr(0, 27), "Usage: veldrak-run [OPTION]");
    EXPECT_EQ(r.exitCode, 0);
  }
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

// --csv: a spreadsheet export's quoted ';', line breaks and quotes come
// through the tool as they were; the output is quoted as such a reader
// reads it. (The differential test in tests/csv compares many more tables
// with Python's csv module.)
TEST(RunEndToEndTest, SpreadsheetExports) {
  struct Case {
    const char* name;
    std::string table;
    std::vector<std::string> args;  // after "--csv", before "-i t.csv"
    int exitCode;
    std::string output;  // of out.csv ("old" where it stays)
    std::string err;
  };
  const std::string bom = "\xEF\xBB\xBF";
  const std::string table =
      "Name;\"Preis; netto\";Qty\r\n\"Apfel \"\"rot\"\"\";\"1,20\";3\r\n\"Birne\nlang\"; \"0,99\" ;7\r\n";
  const std::vector<Case> cases = {
      {"named by its header value",
       table,
       {"preis; NETTO"},
       0,
       "\"Name\";\"Qty\"\r\n\"Apfel \"\"rot\"\"\";\"3\"\r\n\"Birne\nlang\";\"7\"\r\n",
       ""},
      {"LF lines and an LF in a value", "a;b\n\"x\ny\";\"1\"\"\"\n", {"b"}, 0, "\"a\"\n\"x\ny\"\n", ""},
      {"CR LF inside quotes in an LF table", "a;b\n\"x\r\ny\";1\n", {"b"}, 0, "\"a\"\n\"x\r\ny\"\n", ""},
      {"a mark is put back", bom + "a;b\r\n1;2\r\n", {"a"}, 0, bom + "\"b\"\r\n\"2\"\r\n", ""},
      {"two columns, one of them with a line break in its name",
       "a;\"b\nc\";d\n1;2;3\n",
       {"a", "b\nc"},
       0,
       "\"d\"\n\"3\"\n",
       ""},
      {"a table holding the first carriers",
       "a;b\n\"\x01;\x02\";\"\x03\"\"\x04\"\n",
       {"a"},
       0,
       "\"b\"\n\"\x03\"\"\x04\"\n",
       ""},
      {"a quote inside an unquoted field",
       "a;b\n1;2\nx;y\"z\n",
       {"a"},
       3,
       "old",
       "veldrak-run: line 3, field 2: a quote inside a field that does not begin with one; the table is not in the "
       "CSV form that --csv reads (a quote opens and closes a whole field, and one inside it is written twice); no "
       "output written\n"},
      {"a quote never closed",
       "a;b\r\n1;\"2\r\n3;4\r\n",
       {"a"},
       3,
       "old",
       "veldrak-run: line 2, field 2: a quote that is never closed; the table is not in the CSV form that --csv "
       "reads (a quote opens and closes a whole field, and one inside it is written twice); no output written\n"},
      {"rows of other lengths",
       "a;b\n\"1;2\"\n",
       {"a"},
       3,
       "old",
       "veldrak-run: line 2 has 1 fields, the header 2: rows of other lengths; no output written (--ragged accepts "
       "them)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("t.csv", c.table);
    dir.write("out.csv", "old");
    std::vector<std::string> args = {"--csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-i", "t.csv", "-o", "out.csv"});
    JobResult r = runJob(dir, args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.read("out.csv"), c.output);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.csv", "t.csv"}));
  }
}

// The header and the log are kept as the table spells them, and standard
// output gets what OUTPUT would.
TEST(RunEndToEndTest, SpreadsheetExportsTitleLogAndStandardOutput) {
  TempDir dir;
  const std::string table = "\"Preis; netto\";\"say \"\"hi\"\"\"\n1;2\n";
  dir.write("t.csv", table);
  JobResult r = runJob(dir, {"--csv", "say \"hi\"", "-i", "t.csv", "--title", "title", "--log", "log"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "\"Preis; netto\"\n\"1\"\n");
  EXPECT_EQ(dir.read("title"), "\"Preis; netto\";\"say \"\"hi\"\"\"\n");
  EXPECT_EQ(dir.read("log").substr(0, 34), "Searching for column \"say \"hi\"\".\r\n");
}

// The process of the tool's Windows build running in a directory under
// `dir` (wine runs each Windows program as a process of this system).
bool windowsToolRunsIn(const TempDir& dir) {
  std::error_code e;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", e)) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (line.find("veldrak.exe") == std::string::npos) continue;
    std::filesystem::path cwd = std::filesystem::read_symlink(entry.path() / "cwd", e);
    if (!e && cwd.string().rfind(dir.path() + "/", 0) == 0) return true;
  }
  return false;
}

// guards: veldrak-run.exe shared its console with the tool, and a break
// reached the tool as a console event; the tool now has a console of its
// own, and Ctrl+C of the job must still end it with its files closed.
TEST(RunEndToEndTest, CtrlCOfAWindowsJobBreaksItsTool) {
  if (!faults::throughRunner()) GTEST_SKIP() << "Windows' console events, as wine makes them of SIGINT";
  TempDir dir;
  // A second line of 64 GiB of NUL bytes (a sparse file), which the tool
  // reads for far longer than the break takes to come.
  dir.write("big.csv", "Name;Price\r\n");
  std::filesystem::resize_file(dir.file("big.csv"), std::uintmax_t{64} << 30);
  dir.write("out.csv", "old");
  bool toolSeen = false;
  JobResult r = runJob(dir, {"Price", "-i", "big.csv", "-o", "out.csv"}, "", {}, nullptr, [&](pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!toolSeen && std::chrono::steady_clock::now() < deadline) {
      toolSeen = windowsToolRunsIn(dir);
      if (!toolSeen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGINT);
  });
  EXPECT_TRUE(toolSeen) << "the tool was never seen running";
  EXPECT_EQ(r.exitCode, 130);
  EXPECT_EQ(r.err, "veldrak-run: interrupted; the tool reported *Unterbrochen*\n");
  EXPECT_EQ(dir.read("out.csv"), "old");
  EXPECT_EQ(leftOver(dir, {"big.csv", "out.csv"}), std::vector<std::string>{});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (windowsToolRunsIn(dir) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(windowsToolRunsIn(dir)) << "the tool outlived its job";
}

TEST(RunEndToEndTest, ABreakLeavesTheOutputAsItWas) {
  if (faults::throughRunner()) GTEST_SKIP() << "signals sent to the job are POSIX's";
  struct Case {
    const char* name;
    bool lfLines;
    std::vector<std::string> options;
  };
  // An LF table and a spreadsheet export have their output given its form
  // while the tool writes it, into OUTPUT's new file beside it.
  const std::vector<Case> cases = {
      {"CR LF lines", false, {}},
      {"LF lines", true, {}},
      {"--csv", true, {"--csv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string table = faults::largeTable(4000000).input;
    if (c.lfLines) table.erase(std::remove(table.begin(), table.end(), '\r'), table.end());
    dir.write("t.csv", table);
    dir.write("out.csv", "old");
    std::vector<std::string> args = {"Price", "-i", "t.csv", "-o", "out.csv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The break comes once the tool has begun its output.
    JobResult r = runJob(dir, args, "", {}, nullptr, [&](pid_t pid) {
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
}

}  // namespace
