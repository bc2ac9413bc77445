// The fault matrix, end to end: each row is a real run of the binary in a
// fresh directory, with the fault made real on this machine (a directory or a
// device where a working file belongs, a broken pipe, a signal, a line at the
// length limit, a full or read-only file system, a denied open). Every row
// checks the console, the input left byte for byte, every working file, the
// exit code and that no process outlived the run.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/statement_places.hpp"
#include "fault_support.hpp"
#include "fields/field_walker.hpp"

namespace faults {
namespace {

const std::string kTable = "Name;Price;Qty\r\nApple;1.20;3\r\n\"Pear\";\"0.99\";\"7\"\r\n";
const std::string kTableOut = "\"Name\";\"Qty\"\r\n\"Apple\";\"3\"\r\n\"Pear\";\"7\"\r\n";
const std::string kTableTitle = "Name;Price;Qty\r\n";
const std::string kHalfLog = "Searching for column \"price\".\r\n\r\n";
const std::string kFound = surveyLines(3, 3, 3) + "Sorting by column 2 \r\n" + foundReport(2, 2);

const char* const kWorkingFiles[] = {"VELDRAK.LOG", "VELDRAK.OUT", "VELDRAK.TIT"};

// What a working file must hold after the run.
struct Holds {
  enum Kind { absent, exactly, log, present } kind = absent;
  std::string bytes;
};
Holds absent() { return {}; }
Holds exactly(std::string bytes) { return {Holds::exactly, std::move(bytes)}; }
Holds completeLog() { return {Holds::log, fullLog("price")}; }
// There, as the directory or link the row put in its place, or checked apart.
Holds present() { return {Holds::present, {}}; }

struct Expected {
  std::string console;  // after the announcement, the code area masked
  Holds log, out, tit;
};

void expectCleanEnd(const ChildEnd& end) {
  EXPECT_FALSE(end.hung) << "the run hung";
  EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_FALSE(end.leftBehind) << "a process outlived the run";
}

// The input left byte for byte, each working file as expected, and no file
// beyond them.
void expectFiles(const TempDir& dir, const std::optional<std::string>& input, const Expected& want) {
  std::vector<std::string> names;
  if (input) {
    EXPECT_EQ(dir.read("VELDRAK.EIN"), *input) << "the input changed";
    names.push_back("VELDRAK.EIN");
  }
  const Holds* holds[] = {&want.log, &want.out, &want.tit};
  for (int i = 0; i < 3; ++i) {
    const char* name = kWorkingFiles[i];
    switch (holds[i]->kind) {
      case Holds::absent: EXPECT_FALSE(dir.exists(name)) << name; break;
      case Holds::exactly: EXPECT_EQ(dir.read(name), holds[i]->bytes) << name; break;
      case Holds::log: EXPECT_EQ(maskLogStamp(dir.read(name)), holds[i]->bytes) << name; break;
      case Holds::present: EXPECT_TRUE(dir.exists(name)) << name; break;
    }
    if (holds[i]->kind != Holds::absent) names.push_back(name);
  }
  if (!input && dir.exists("VELDRAK.EIN")) names.push_back("VELDRAK.EIN");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(dir.names(), names) << "a file the run was not asked to write";
}

struct Row {
  const char* name;
  std::optional<std::string> input;             // nullopt: no plain input file
  std::function<void(const TempDir&)> arrange;  // makes the fault real
  Expected want;
  bool device = false;  // arrange makes a device of the test's own
};

void mkdirIn(const TempDir& dir, const char* name) { ASSERT_EQ(::mkdir(dir.file(name).c_str(), 0755), 0); }
void linkIn(const TempDir& dir, const char* target, const char* name) {
  ASSERT_EQ(::symlink(target, dir.file(name).c_str()), 0);
}

// The devices a test makes of its own, never the machine's own in /dev:
// major 1, minor 5 reads as endless zeros, minor 7 is a full disk.
constexpr unsigned kZeroDevice = 5;
constexpr unsigned kFullDevice = 7;
// A device of the test's own in `dir`; false where none can be made (it
// takes root) or opened (a file system mounted without devices).
bool ownDeviceIn(const TempDir& dir, unsigned minor, const char* name) {
  const std::string path = dir.file(name);
  if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0) return false;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    ::unlink(path.c_str());
    return false;
  }
  ::close(fd);
  return true;
}
bool devicesCanBeMade() {
  const TempDir probe;
  return ownDeviceIn(probe, kZeroDevice, "zero");
}
constexpr const char* kNoDevices = "no device can be made here (it takes root): its rows are left out";

void hardLinkIn(const TempDir& dir, const char* target, const char* name) {
  ASSERT_EQ(::link(dir.file(target).c_str(), dir.file(name).c_str()), 0);
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

TEST(FaultMatrix, RealFaultsEndWithTheReportAndCompleteFiles) {
  const LargeTable big = largeTable(100000);  // output well beyond one gathered write (512 KiB)
  const std::string longest = repeat('x', 32764) + ";y";
  const std::string over = repeat('x', 32766);
  const std::string separators = repeat(';', 32766);
  const std::vector<Row> rows = {
      {"missing input", std::nullopt, {}, {report(53, driver::kSurveyOpen), absent(), absent(), absent()}},
      {"directory as VELDRAK.EIN",
       std::nullopt,
       [](const TempDir& d) { mkdirIn(d, "VELDRAK.EIN"); },
       {report(75, driver::kSurveyOpen), absent(), absent(), absent()}},
      {"directory as VELDRAK.LOG",
       kTable,
       [](const TempDir& d) { mkdirIn(d, "VELDRAK.LOG"); },
       {surveyLines(3, 3, 3) + report(75, driver::kHeaderOpenLog), present(), absent(), absent()}},
      {"directory as VELDRAK.OUT",
       kTable,
       [](const TempDir& d) { mkdirIn(d, "VELDRAK.OUT"); },
       {surveyLines(3, 3, 3) + report(75, driver::kHeaderOpenOutput), exactly(""), present(), absent()}},
      {"directory as VELDRAK.TIT",
       kTable,
       [](const TempDir& d) { mkdirIn(d, "VELDRAK.TIT"); },
       {surveyLines(3, 3, 3) + report(75, driver::kHeaderTitle), exactly(""), exactly(""), present()}},
      {"VELDRAK.OUT on a full disk, written at the close",
       kTable,
       [](const TempDir& d) { ASSERT_TRUE(ownDeviceIn(d, kFullDevice, "VELDRAK.OUT")); },
       {kFound + report(61, driver::kDataCloseAll), completeLog(), present(), exactly(kTableTitle)},
       true},
      {"VELDRAK.LOG on a full disk, written at the close",
       kTable,
       [](const TempDir& d) { ASSERT_TRUE(ownDeviceIn(d, kFullDevice, "VELDRAK.LOG")); },
       {kFound + report(61, driver::kDataCloseAll), present(), exactly(kTableOut), exactly(kTableTitle)},
       true},
      {"VELDRAK.OUT on a full disk, in the middle of the table",
       big.input,
       [](const TempDir& d) { ASSERT_TRUE(ownDeviceIn(d, kFullDevice, "VELDRAK.OUT")); },
       {surveyLines(3, 3, 100001) + "Sorting by column 2 \r\n" + report(61, driver::kDataWrite), exactly(kHalfLog),
        present(), exactly(kTableTitle)},
       true},
      {"VELDRAK.TIT on a full disk",
       kTable,
       [](const TempDir& d) { ASSERT_TRUE(ownDeviceIn(d, kFullDevice, "VELDRAK.TIT")); },
       {surveyLines(3, 3, 3) + report(61, driver::kHeaderTitle), exactly(""), exactly(""), present()},
       true},
      {"a read error while reading",
       std::nullopt,
       [](const TempDir& d) { linkIn(d, "/proc/self/mem", "VELDRAK.EIN"); },
       {"The file 'VELDRAK.EIN' is in checking...\r\n" + report(57, driver::kSurveyTest), absent(), absent(),
        absent()}},
      {"a line of 32,767 bytes",
       "a;price\r\n" + repeat('x', 32767) + "\r\n",
       {},
       {"The file 'VELDRAK.EIN' is in checking...\r\n" + report(5, driver::kSurveyRead), absent(), absent(), absent()}},
      {"a line of 32,766 bytes is read whole",
       "price;b\r\n" + longest + "\r\n",
       {},
       {surveyLines(2, 2, 2) + "Sorting by column 1 \r\n" + foundReport(1, 1), completeLog(),
        exactly("\"b\"\r\n\"y\"\r\n"), exactly("price;b\r\n")}},
      {"a rebuilt data line over the limit",
       "a;price\r\n1;2\r\n" + over + "\r\n3;4\r\n",
       {},
       {surveyLines(2, 1, 4) + "Sorting by column 2 \r\n" + report(5, fields::kPlaceJoin), exactly(kHalfLog),
        exactly("\"a\"\r\n\"1\"\r\n"), exactly("a;price\r\n")}},
      {"a rebuilt header over the limit",
       separators + "\r\n",
       {},
       {surveyLines(32767, 10000, 1) + report(5, fields::kPlaceJoin), exactly(""), exactly(""),
        exactly(separators + "\r\n")}},
      // guards: a link to the input in place of a file written was opened for
      // writing and cut, which destroyed the input.
      {"VELDRAK.OUT a symbolic link to VELDRAK.EIN",
       kTable,
       [](const TempDir& d) { linkIn(d, "VELDRAK.EIN", "VELDRAK.OUT"); },
       {surveyLines(3, 3, 3) + report(55, driver::kHeaderOpenOutput), exactly(""), present(), absent()}},
      {"VELDRAK.LOG a symbolic link to VELDRAK.EIN",
       kTable,
       [](const TempDir& d) { linkIn(d, "VELDRAK.EIN", "VELDRAK.LOG"); },
       {surveyLines(3, 3, 3) + report(55, driver::kHeaderOpenLog), present(), absent(), absent()}},
      {"VELDRAK.OUT a hard link to VELDRAK.EIN",
       kTable,
       [](const TempDir& d) { hardLinkIn(d, "VELDRAK.EIN", "VELDRAK.OUT"); },
       {surveyLines(3, 3, 3) + report(55, driver::kHeaderOpenOutput), exactly(""), present(), absent()}},
      {"VELDRAK.TIT a hard link to VELDRAK.EIN",
       kTable,
       [](const TempDir& d) { hardLinkIn(d, "VELDRAK.EIN", "VELDRAK.TIT"); },
       {surveyLines(3, 3, 3) + report(55, driver::kHeaderTitle), exactly(""), exactly(""), present()}},
  };
  const bool devices = devicesCanBeMade();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.device && !devices) {
      std::cout << row.name << ": " << kNoDevices << "\n";
      continue;
    }
    TempDir dir;
    if (row.input) dir.write("VELDRAK.EIN", *row.input);
    if (row.arrange) row.arrange(dir);
    if (::testing::Test::HasFatalFailure()) return;
    RunOutcome run = runVeldrak(dir, {"Price"});
    expectCleanEnd(run.end);
    EXPECT_EQ(afterAnnouncement(maskAddress(run.out), "price"), row.want.console);
    expectFiles(dir, row.input, row.want);
  }
}

// Standard output that cannot take the console's bytes never stops the run:
// console writes are dropped and the files are still complete.
TEST(FaultMatrix, StandardOutputThatFailsLosesNoFile) {
  const LargeTable big = largeTable(5000);
  enum Way { readerGoneBefore, readerReadsOneByte, fullDisk };
  const struct {
    const char* name;
    Way way;
  } rows[] = {
      {"a pipe whose reader has gone", readerGoneBefore},
      {"a pipe read for one byte, then closed (veldrak Price | head -c 1)", readerReadsOneByte},
      {"a full disk (standard output a full device)", fullDisk},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    dir.write("VELDRAK.EIN", big.input);
    int fds[2] = {-1, -1};
    int target = -1;
    if (row.way == fullDisk) {
      if (!ownDeviceIn(dir, kFullDevice, "full")) {
        std::cout << row.name << ": " << kNoDevices << "\n";
        continue;
      }
      target = ::open(dir.file("full").c_str(), O_WRONLY);
      ::unlink(dir.file("full").c_str());
    } else {
      ASSERT_EQ(::pipe(fds), 0);
      target = fds[1];
      if (row.way == readerGoneBefore) ::close(fds[0]);
    }
    char first = 0;
    ChildEnd end = runChild(
        dir.path(), target, []() -> int { execVeldrak({"Price"}); },
        [&](pid_t) {
          ::close(target);
          if (row.way == readerReadsOneByte) {
            EXPECT_EQ(::read(fds[0], &first, 1), 1);
            ::close(fds[0]);
          }
        });
    expectCleanEnd(end);
    if (row.way == readerReadsOneByte) { EXPECT_EQ(first, 'V'); }
    expectFiles(dir, big.input, {"", completeLog(), exactly(big.output), exactly(kTableTitle)});
  }
}

// The bytes a process has read so far (the system's count of its reads);
// nullopt when the system does not keep it.
std::optional<unsigned long long> bytesReadBy(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  unsigned long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return std::nullopt;
}

// A FIFO in `dir` as VELDRAK.EIN, held open by a writer that writes `table`
// again and again until it is killed: a run is in the middle of the table for
// as long as the test needs. The writer holds the FIFO before the run opens
// it, so the run never finds it without one (an empty table). Returns the
// writer's pid.
pid_t endlessTableWriter(const TempDir& dir, const std::string& table) {
  const std::string input = dir.file("VELDRAK.EIN");
  if (::mkfifo(input.c_str(), 0644) != 0) return -1;
  // Opened for reading too, which a FIFO on this system allows without waiting.
  const int fd = ::open(input.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  const pid_t writer = ::fork();
  if (writer == 0) {
    for (;;)
      for (std::size_t at = 0; at < table.size();) {
        const ssize_t n = ::write(fd, table.data() + at, table.size() - at);
        if (n <= 0) ::_exit(0);
        at += static_cast<std::size_t>(n);
      }
  }
  ::close(fd);
  return writer;
}

// The termination and hang-up signals in the middle of a large table end the
// run at the next statement: the break text right after the last console
// output, and every file complete up to the last line written.
TEST(FaultMatrix, SignalsEndTheRunWithCompleteFiles) {
  if (throughRunner()) GTEST_SKIP() << "signals sent to the tool are POSIX's";
  const LargeTable big = largeTable(600000);
  enum Phase { survey, dataPass };
  const struct {
    const char* name;
    int signal;
    Phase phase;
  } rows[] = {
      {"SIGTERM in the survey pass", SIGTERM, survey},
      {"SIGHUP in the survey pass", SIGHUP, survey},
      {"SIGTERM in the data pass", SIGTERM, dataPass},
      {"SIGHUP in the data pass", SIGHUP, dataPass},
  };
  const auto consoleSoFar = [](const std::string& outName) {
    std::ifstream in(outName, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A busy machine may let the watch see the data pass begin only once it
    // is over (found with a ThreadSanitizer build on two processors); such a
    // run shows nothing about the row and is made again. The survey reads
    // the table from a FIFO that never ends it, so it is in the middle of the
    // table for as long as the test needs (it once left its phase three
    // times beside busy loops).
    for (int attempt = 1;; ++attempt) {
      TempDir dir;
      pid_t writer = -1;
      if (row.phase == survey) {
        writer = endlessTableWriter(dir, big.input);
        ASSERT_GT(writer, 0);
      } else {
        dir.write("VELDRAK.EIN", big.input);
      }
      bool landed = false;
      // Wait for the phase to begin, hold the run still, and let the signal
      // arrive while it is certainly in the middle of the table.
      RunOutcome run = runVeldrak(dir, {"Price"}, [&](pid_t pid, const std::string& outName) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        if (row.phase == survey) {
          // In the middle of the table: 4 MiB read since the announcement.
          std::optional<unsigned long long> begun;
          while (std::chrono::steady_clock::now() < deadline) {
            const std::optional<unsigned long long> read = bytesReadBy(pid);
            if (!read) return;
            if (!begun) {
              if (consoleSoFar(outName).find("is in checking...") != std::string::npos) begun = read;
            } else if (*read - *begun >= 4u << 20) {
              landed = consoleSoFar(outName).find("Maximum of") == std::string::npos;
              ::kill(pid, row.signal);
              return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
          return;
        }
        struct stat st {};
        while (std::chrono::steady_clock::now() < deadline) {
          if (::stat(dir.file("VELDRAK.OUT").c_str(), &st) == 0 && st.st_size > 0) {
            ::kill(pid, SIGSTOP);
            // Held still: what it printed so far says whether the phase is
            // over. An ended child is left for the run's own wait to reap.
            siginfo_t ended{};
            landed = ::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                     ended.si_pid == 0 && consoleSoFar(outName).find("Column identified") == std::string::npos;
            ::kill(pid, row.signal);
            ::kill(pid, SIGCONT);
            return;
          }
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      });
      if (writer > 0) {
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
      }
      expectCleanEnd(run.end);
      if (!landed && attempt < 3) continue;
      ASSERT_TRUE(landed) << "the run had left the phase before the signal came, three times";
      std::string console = afterAnnouncement(run.out, "price");
      if (row.phase == survey) {
        EXPECT_EQ(console, "The file 'VELDRAK.EIN' is in checking...\r\n*Unterbrochen*");
        expectFiles(dir, std::nullopt, {"", absent(), absent(), absent()});
      } else {
        EXPECT_EQ(console, surveyLines(3, 3, 600001) + "Sorting by column 2 \r\n*Unterbrochen*");
        std::string out = dir.read("VELDRAK.OUT");
        EXPECT_TRUE(isWholeLinePrefix(out, big.output)) << "a torn or foreign output file";
        EXPECT_LT(out.size(), big.output.size()) << "the signal did not land in the middle";
        expectFiles(dir, big.input, {"", exactly(kHalfLog), present(), exactly(kTableTitle)});
      }
      break;
    }
  }
}

// guards: a second run started in the directory while the first was in its
// data pass cut and wrote the first one's files, and both reported success.
// The second is refused at its first file written, before anything is cut,
// and the first ends as if alone.
TEST(FaultMatrix, ASecondRunInTheDirectoryIsRefused) {
  if (throughRunner()) GTEST_SKIP() << "the first run is held still by a POSIX signal";
  const LargeTable big = largeTable(600000);
  for (int attempt = 1;; ++attempt) {
    TempDir dir;
    dir.write("VELDRAK.EIN", big.input);
    bool landed = false;
    RunOutcome second;
    RunOutcome first = runVeldrak(dir, {"Price"}, [&](pid_t pid, const std::string&) {
      // The first run at the lowest priority: on a busy machine it moves on
      // only now and then, so its data pass outlasts this watch's look at
      // the output rather than slipping by between two looks (on an idle
      // machine nothing changes). Threads it starts later keep that.
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 19);
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      struct stat st {};
      while (std::chrono::steady_clock::now() < deadline) {
        if (::stat(dir.file("VELDRAK.OUT").c_str(), &st) == 0 && st.st_size > 0) {
          ::kill(pid, SIGSTOP);
          siginfo_t ended{};
          landed = ::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   ended.si_pid == 0 && ::stat(dir.file("VELDRAK.OUT").c_str(), &st) == 0 &&
                   static_cast<std::size_t>(st.st_size) < big.output.size();
          if (landed) second = runVeldrak(dir, {"Name"});
          ::kill(pid, SIGCONT);
          return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    expectCleanEnd(first.end);
    if (!landed && attempt < 3) continue;
    ASSERT_TRUE(landed) << "the first run had ended before the second came, three times";
    expectCleanEnd(second.end);
    EXPECT_EQ(afterAnnouncement(maskAddress(second.out), "name"),
              surveyLines(3, 3, 600001) + report(70, driver::kHeaderOpenLog));
    EXPECT_EQ(afterAnnouncement(maskAddress(first.out), "price"),
              surveyLines(3, 3, 600001) + "Sorting by column 2 \r\n" + foundReport(2, 600000));
    expectFiles(dir, big.input, {"", completeLog(), exactly(big.output), exactly(kTableTitle)});
    break;
  }
}

// guards: the output was looked at by name and opened afterwards, so a
// rename in between pointed the open at the input, which was then cut.
TEST(FaultMatrix, AnOutputRenamedOntoTheInputIsNeverCut) {
  if (throughRunner()) GTEST_SKIP() << "symbolic links and renames racing the tool are POSIX's";
  TempDir dir;
  dir.write("VELDRAK.EIN", kTable);
  std::atomic<bool> done{false};
  // Flips VELDRAK.OUT between a plain file and a link to the input.
  std::thread flipper([&] {
    for (bool toLink = true; !done.load(); toLink = !toLink) {
      if (toLink) {
        ::symlink("VELDRAK.EIN", dir.file("next").c_str());
      } else {
        dir.write("next", "old\r\n");
      }
      ::rename(dir.file("next").c_str(), dir.file("VELDRAK.OUT").c_str());
    }
  });
  for (int i = 0; i < 300 && !::testing::Test::HasFailure(); ++i) {
    RunOutcome run = runVeldrak(dir, {"Price"});
    expectCleanEnd(run.end);
    const std::string console = afterAnnouncement(maskAddress(run.out), "price");
    if (console != kFound) {
      EXPECT_EQ(console, surveyLines(3, 3, 3) + report(55, driver::kHeaderOpenOutput)) << "run " << i;
    }
    EXPECT_EQ(dir.read("VELDRAK.EIN"), kTable) << "the input was written in run " << i;
  }
  done = true;
  flipper.join();
}

// A break, termination or hang-up inside a line that never ends (NULs are
// dropped, so the line never grows to the longest one) ends the run as
// between two lines. guards: such a line once held every request off until
// SIGKILL.
TEST(FaultMatrix, RequestsEndTheRunInsideALineThatNeverEnds) {
  if (throughRunner()) GTEST_SKIP() << "devices, FIFOs and signals sent to the tool are POSIX's";
  if (!bytesReadBy(::getpid())) GTEST_SKIP() << "the system keeps no count of a process's reads";
  enum Source { endlessWriter, zeroDevice };
  const struct {
    const char* name;
    Source source;
    int signal;
  } rows[] = {
      {"a FIFO whose writer never ends its line, SIGHUP", endlessWriter, SIGHUP},
      {"a FIFO whose writer never ends its line, SIGINT", endlessWriter, SIGINT},
      {"a zero device, SIGINT", zeroDevice, SIGINT},
      {"a zero device, SIGTERM", zeroDevice, SIGTERM},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string input = dir.file("VELDRAK.EIN");
    pid_t writer = -1;
    if (row.source == zeroDevice) {
      if (!ownDeviceIn(dir, kZeroDevice, "VELDRAK.EIN")) GTEST_SKIP() << kNoDevices;
    } else {
      ASSERT_EQ(::mkfifo(input.c_str(), 0644), 0);
      // The FIFO is held open by the writer before the tool opens it, so the
      // survey never finds it without a writer (an empty table); opened for
      // reading too, which a FIFO on this system allows without waiting.
      const int fd = ::open(input.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      writer = ::fork();
      ASSERT_GE(writer, 0);
      if (writer == 0) {
        const std::string start = "Name;Price\r\nx;";
        if (::write(fd, start.data(), start.size()) < 0) ::_exit(1);
        const std::vector<char> zeros(64 * 1024, '\0');
        while (::write(fd, zeros.data(), zeros.size()) > 0) {}
        ::_exit(0);
      }
      ::close(fd);
    }
    TempDir capture;
    const std::string outName = capture.file("stdout");
    const int out = ::open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    bool inside = false;
    ChildEnd end = runChild(
        dir.path(), out, []() -> int { execVeldrak({"Price"}); },
        [&](pid_t pid) {
          // Inside the line: the survey has begun, and the tool has read many
          // of its blocks since (it reads them at the speed of memory).
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          std::optional<unsigned long long> begun;
          while (!inside && std::chrono::steady_clock::now() < deadline) {
            const std::optional<unsigned long long> read = bytesReadBy(pid);
            if (!read) break;  // the tool is gone
            if (!begun) {
              if (capture.read("stdout").find("is in checking...") != std::string::npos) begun = read;
            } else {
              inside = *read - *begun >= 4u << 20;
            }
            if (!inside) std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
          ::kill(pid, row.signal);
        },
        std::chrono::seconds(90));
    ::close(out);
    if (writer > 0) {
      ::kill(writer, SIGKILL);
      ::waitpid(writer, nullptr, 0);
    }
    EXPECT_TRUE(inside) << "the tool did not read on inside the line";
    expectCleanEnd(end);
    EXPECT_EQ(afterAnnouncement(capture.read("stdout"), "price"),
              "The file 'VELDRAK.EIN' is in checking...\r\n*Unterbrochen*");
    for (const char* name : kWorkingFiles) EXPECT_FALSE(dir.exists(name)) << name;
  }
}

// True once the main thread of `pid` sleeps in a kernel function whose name
// holds `where` ("pipe_read", "pipe_write"): the run waits on a FIFO.
bool waitsIn(pid_t pid, const std::string& where) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
  std::string at;
  std::getline(in, at);
  return at.find(where) != std::string::npos;
}

// guards: the tool could not be ended while it waited in the read of a FIFO
// whose writer sent nothing, or in the write to one whose reader read
// nothing (its signals restarted the call, and the call was retried).
TEST(FaultMatrix, SignalsEndARunThatWaitsOnAFifo) {
  if (throughRunner()) GTEST_SKIP() << "FIFOs and signals sent to the tool are POSIX's";
  enum Fifo { silentWriter, idleReader };
  const LargeTable big = largeTable(20000);  // an output several times a pipe's room
  const struct {
    const char* name;
    Fifo fifo;
    int signal;
  } rows[] = {
      {"the table's writer sends nothing, SIGINT", silentWriter, SIGINT},
      {"the table's writer sends nothing, SIGTERM", silentWriter, SIGTERM},
      {"the table's writer sends nothing, SIGHUP", silentWriter, SIGHUP},
      {"the output's reader reads nothing, SIGINT", idleReader, SIGINT},
      {"the output's reader reads nothing, SIGTERM", idleReader, SIGTERM},
      {"the output's reader reads nothing, SIGHUP", idleReader, SIGHUP},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string fifo = dir.file(row.fifo == silentWriter ? "VELDRAK.EIN" : "VELDRAK.OUT");
    if (row.fifo == idleReader) dir.write("VELDRAK.EIN", big.input);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // Held open at both ends by the test, which never moves a byte through it
    // but the table's first line and a half.
    const int held = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const std::string start = "Name;Price\r\nx;";
    if (row.fifo == silentWriter) {
      ASSERT_EQ(::write(held, start.data(), start.size()), static_cast<ssize_t>(start.size()));
    }
    bool waiting = false;
    RunOutcome run = runVeldrak(dir, {"Price"}, [&](pid_t pid, const std::string&) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!waiting && std::chrono::steady_clock::now() < deadline) {
        waiting = waitsIn(pid, row.fifo == silentWriter ? "pipe_read" : "pipe_write");
        if (!waiting) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      ::kill(pid, row.signal);
    });
    ::close(held);
    EXPECT_TRUE(waiting) << "the tool was never seen waiting on the FIFO";
    expectCleanEnd(run.end);
    if (row.fifo == silentWriter) {
      EXPECT_EQ(afterAnnouncement(run.out, "price"), "The file 'VELDRAK.EIN' is in checking...\r\n*Unterbrochen*");
      for (const char* name : kWorkingFiles) EXPECT_FALSE(dir.exists(name)) << name;
    } else {
      EXPECT_EQ(afterAnnouncement(run.out, "price"),
                surveyLines(3, 3, 20001) + "Sorting by column 2 \r\n*Unterbrochen*");
      // The log as far as the data pass wrote it, the FIFO left in its place.
      expectFiles(dir, big.input, {"", exactly(kHalfLog + "\r\n"), present(), exactly(kTableTitle)});
    }
  }
}

// A child's answer when the machine refuses what a row needs (a mount, a
// change of user): the row is then covered through the fault-feeding file
// service alone.
constexpr int kCannotArrange = 77;
// The same, when the ordinary user cannot reach the binary where it lies.
constexpr int kCannotReach = 78;
constexpr const char* kCannotReachReason =
    "an ordinary user cannot reach the tool where it was built (a directory on its path is closed to others)";

void copyOut(const std::string& from, const TempDir& to) {
  for (const auto& entry : std::filesystem::directory_iterator(from)) {
    std::ifstream in(entry.path(), std::ios::binary);
    to.write(entry.path().filename().string(),
             std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
}

// Runs the binary on a small file system of its own, made for the run in a
// private mount namespace over `mountPoint`: `setUp` fills it, `readOnly`
// then remounts it read-only. Everything it holds afterwards is copied to
// `results`.
RunOutcome runOnOwnFileSystem(const TempDir& mountPoint, const TempDir& results, const char* size,
                              const std::function<void()>& setUp, bool readOnly) {
  TempDir capture;
  int fd = ::open(capture.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  RunOutcome run;
  run.end = runChild(mountPoint.path(), fd, [&]() -> int {
    const char* at = mountPoint.path().c_str();
    std::string options = std::string("size=") + size;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("veldrak-faults", at, "tmpfs", 0, options.c_str()) != 0 || ::chdir(at) != 0)
      return kCannotArrange;
    setUp();
    if (readOnly && ::mount(nullptr, at, nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return kCannotArrange;
    pid_t pid = ::fork();
    if (pid == 0) execVeldrak({"Price"});
    int status = 0;
    ::waitpid(pid, &status, 0);
    copyOut(at, results);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  });
  ::close(fd);
  run.out = capture.read("stdout");
  return run;
}

// A file system that fills up in the middle of the output, and one that is
// read-only: real faults where root may mount a small file system.
TEST(FaultMatrix, FullAndReadOnlyFileSystems) {
  if (throughRunner()) GTEST_SKIP() << "mounts are POSIX's";
  std::string table = "price;a;b;c;d;e;f;g;h;i\r\n";
  std::string output = "\"a\";\"b\";\"c\";\"d\";\"e\";\"f\";\"g\";\"h\";\"i\"\r\n";
  std::string expectedOut = output;
  for (int i = 0; i < 40000; ++i) {
    table += "p;a;b;c;d;e;f;g;h;i\r\n";
    expectedOut += output;
  }
  {
    SCOPED_TRACE("a full disk in the middle of VELDRAK.OUT");
    TempDir mountPoint, results;
    // The table takes 840 KiB of it; the output fills the rest after its
    // first gathered write (512 KiB) and before its last.
    RunOutcome run = runOnOwnFileSystem(
        mountPoint, results, "1536k",
        [&] {
          TempDir::writeAt("VELDRAK.EIN", table);
          // An old, longer run record: cut and written anew at the end, on the
          // room its old contents give back.
          TempDir::writeAt("VELDRAK.LOG", std::string(4096, 'z'));
        },
        false);
    if (run.end.exitCode == kCannotArrange) GTEST_SKIP() << "cannot mount a file system here";
    expectCleanEnd(run.end);
    EXPECT_EQ(afterAnnouncement(maskAddress(run.out), "price"),
              surveyLines(10, 10, 40001) + "Sorting by column 1 \r\n" + report(61, driver::kDataWrite));
    std::string out = results.read("VELDRAK.OUT");
    // What reached the disk stays: the output as far as there was room.
    EXPECT_GT(out.size(), 0u);
    EXPECT_LT(out.size(), expectedOut.size());
    EXPECT_EQ(out, expectedOut.substr(0, out.size()));
    expectFiles(
        results, table,
        {"", exactly("Searching for column \"price\".\r\n\r\n"), present(), exactly("price;a;b;c;d;e;f;g;h;i\r\n")});
  }
  {
    SCOPED_TRACE("a read-only file system");
    TempDir mountPoint, results;
    RunOutcome run = runOnOwnFileSystem(
        mountPoint, results, "64k", [&] { TempDir::writeAt("VELDRAK.EIN", kTable); }, true);
    if (run.end.exitCode == kCannotArrange) GTEST_SKIP() << "cannot mount a file system here";
    expectCleanEnd(run.end);
    EXPECT_EQ(afterAnnouncement(maskAddress(run.out), "price"),
              surveyLines(3, 3, 3) + report(70, driver::kHeaderOpenLog));
    expectFiles(results, kTable, {"", absent(), absent(), absent()});
  }
}

// Opens the system denies. Root may open anything, so there the run is made
// as an ordinary user; the files' modes do the rest.
TEST(FaultMatrix, DeniedOpens) {
  // The Windows file service's own tests refuse opens through the system's
  // sharing; wine runs nothing for a user who does not own its prefix.
  if (throughRunner()) GTEST_SKIP() << "runs the tool as another POSIX user";
  const struct {
    const char* name;
    const char* lockedFile;  // its mode made 0444 (0000 for the input)
    bool lockedDirectory;    // the directory made 0555: nothing can be created
    Expected want;
  } rows[] = {
      {"VELDRAK.EIN unreadable", "VELDRAK.EIN", false, {report(75, driver::kSurveyOpen), absent(), absent(), absent()}},
      {"VELDRAK.LOG read-only",
       "VELDRAK.LOG",
       false,
       {surveyLines(3, 3, 3) + report(75, driver::kHeaderOpenLog), exactly("old"), absent(), absent()}},
      {"VELDRAK.OUT read-only",
       "VELDRAK.OUT",
       false,
       {surveyLines(3, 3, 3) + report(75, driver::kHeaderOpenOutput), exactly(""), exactly("old"), absent()}},
      {"no file can be created",
       nullptr,
       true,
       {surveyLines(3, 3, 3) + report(75, driver::kHeaderOpenLog), absent(), absent(), absent()}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    dir.write("VELDRAK.EIN", kTable);
    if (row.lockedFile && std::string(row.lockedFile) != "VELDRAK.EIN") dir.write(row.lockedFile, "old");
    if (row.lockedFile)
      ::chmod(dir.file(row.lockedFile).c_str(), std::string(row.lockedFile) == "VELDRAK.EIN" ? 0000 : 0444);
    ::chmod(dir.path().c_str(), row.lockedDirectory ? 0555 : 0777);
    TempDir capture;
    int fd = ::open(capture.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ChildEnd end = runChild(dir.path(), fd, []() -> int {
      if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        return kCannotArrange;
      if (!veldrakReachable()) return kCannotReach;
      execVeldrak({"Price"});
    });
    ::close(fd);
    ::chmod(dir.path().c_str(), 0700);
    if (row.lockedFile) ::chmod(dir.file(row.lockedFile).c_str(), 0644);
    if (end.exitCode == kCannotArrange) GTEST_SKIP() << "cannot run as an ordinary user here";
    if (end.exitCode == kCannotReach) GTEST_SKIP() << kCannotReachReason;
    expectCleanEnd(end);
    EXPECT_EQ(afterAnnouncement(maskAddress(capture.read("stdout")), "price"), row.want.console);
    expectFiles(dir, kTable, row.want);
  }
}

// Where no thread can be had (here: an ordinary user allowed one process),
// the files move their blocks in the program's own thread: the same console,
// the same files.
TEST(FaultMatrix, NoThreadForTheFiles) {
  if (throughRunner()) GTEST_SKIP() << "a POSIX user's process limit";
  const LargeTable big = largeTable(100000);  // several blocks each way
  TempDir dir;
  dir.write("VELDRAK.EIN", big.input);
  ::chmod(dir.path().c_str(), 0777);
  TempDir capture;
  int fd = ::open(capture.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ChildEnd end = runChild(dir.path(), fd, []() -> int {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      return kCannotArrange;
    if (!veldrakReachable()) return kCannotReach;
    const rlimit one{1, 1};
    if (::setrlimit(RLIMIT_NPROC, &one) != 0) return kCannotArrange;
    // The leak checker of a sanitizer build needs a thread of its own at the
    // end; it is not the tool's to give here.
    std::string options = ::getenv("ASAN_OPTIONS") ? ::getenv("ASAN_OPTIONS") : "";
    options += options.empty() ? "detect_leaks=0" : ":detect_leaks=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    // The limit holds here: a thread cannot be started.
    std::thread probe;
    try {
      probe = std::thread([] {});
    } catch (const std::system_error&) { execVeldrak({"Price"}); }
    probe.join();
    return kCannotArrange;
  });
  ::close(fd);
  ::chmod(dir.path().c_str(), 0700);
  if (end.exitCode == kCannotArrange) GTEST_SKIP() << "cannot keep an ordinary user to one process here";
  if (end.exitCode == kCannotReach) GTEST_SKIP() << kCannotReachReason;
  // Other processes of that user count too: the system may refuse the start.
  if (end.exitCode == 127) GTEST_SKIP() << "the system refused to start the tool under that limit";
  expectCleanEnd(end);
  EXPECT_EQ(afterAnnouncement(maskAddress(capture.read("stdout")), "price"),
            surveyLines(3, 3, 100001) + "Sorting by column 2 \r\n" + foundReport(2, 100000));
  expectFiles(dir, big.input, {"", completeLog(), exactly(big.output), exactly(kTableTitle)});
}

}  // namespace
}  // namespace faults
