// A spreadsheet export put in as the tool's table: large tables are decoded
// in stretches of rows on several threads, and must give the bytes and the
// faults of one decoding from start to end.
#include "run/csv_table.hpp"

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <system_error>
#include <thread>

#include "faults/fault_support.hpp"

namespace {

using faults::TempDir;

// A table of `rows` rows whose values take every quoting turn, in `lineEnd`.
std::string exportTable(int rows, const std::string& lineEnd, unsigned seed) {
  const char* values[] = {"plain",
                          "\"x;y\"",
                          "\"line\nbreak\"",
                          "\"cr\r\nlf\"",
                          "\"\"\"start\"",
                          "\"mi\"\"d\"",
                          "\"end\"\"\"",
                          "",
                          "\"\"",
                          " \"pad\" ",
                          "Gr\xC3\xB6\xC3\x9F\x65",
                          "\";\"",
                          "\"\"\"\"",
                          "\"a\"\"\r\n;\"\"b\""};
  std::mt19937 random(seed);
  std::string table = "Name;\"Preis; netto\";Qty" + lineEnd;
  for (int r = 0; r < rows; ++r) {
    for (int f = 0; f < 3; ++f) {
      if (f > 0) table += ';';
      table += values[random() % (sizeof values / sizeof values[0])];
    }
    table += lineEnd;
  }
  return table;
}

// The tool's form by one decoder over the whole table.
std::string decodedWhole(const std::string& table, run::CsvFault& fault) {
  run::CsvDecoder decoder{run::Carriers{}};
  std::string out;
  if (decoder.convert(table, out)) decoder.finish(out);
  fault = decoder.fault();
  return out;
}

TEST(CsvTableTest, StretchesOfRowsGiveTheBytesOfOneDecoding) {
  for (const std::string lineEnd : {"\r\n", "\n"}) {
    SCOPED_TRACE(lineEnd == "\n" ? "LF" : "CR LF");
    TempDir dir;
    std::string table = exportTable(900000, lineEnd, 37);
    ASSERT_GT(table.size(), std::size_t{16} << 20) << "more than one block of several stretches";
    dir.write("t.csv", table);
    run::TableForm form;
    run::CsvPlacement placed = run::placeCsvTable(dir.file("t.csv"), dir.file("EIN"), true, form);
    ASSERT_EQ(placed.fault.kind, run::CsvFault::none) << run::faultText(placed.fault);
    run::CsvFault none;
    EXPECT_TRUE(dir.read("EIN") == decodedWhole(table, none));
    EXPECT_EQ(form.header, "Name;\"Preis; netto\";Qty");
    EXPECT_EQ(form.lineEnd, lineEnd == "\n" ? run::LineEnd::lf : run::LineEnd::crLf);
  }
}

TEST(CsvTableTest, AFaultDeepInALargeTableIsNamedExactly) {
  std::string table = exportTable(300000, "\n", 5);
  struct Case {
    const char* name;
    std::string bad;
  };
  const std::vector<Case> cases = {
      {"a quote inside a field", "1;x\"y;2\n"},
      {"text after a closing quote", "1;\"x\"y;2\n"},
      {"a quote never closed", "1;\"x;2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = table.substr(0, table.size() / 2);
    bad = bad.substr(0, bad.rfind("\nplain;") + 1) + c.bad + table.substr(bad.rfind("\nplain;") + 1);
    TempDir dir;
    dir.write("t.csv", bad);
    run::TableForm form;
    run::CsvPlacement placed = run::placeCsvTable(dir.file("t.csv"), dir.file("EIN"), true, form);
    run::CsvFault expected;
    decodedWhole(bad, expected);
    ASSERT_NE(expected.kind, run::CsvFault::none);
    EXPECT_EQ(placed.fault.kind, expected.kind);
    EXPECT_EQ(placed.fault.line, expected.line);
    EXPECT_EQ(placed.fault.field, expected.field);
  }
}

// The byte 26 ends the data: quotes after it count for nothing.
TEST(CsvTableTest, TheByte26EndsALargeTableWhereverItStands) {
  std::string table = exportTable(300000, "\r\n", 9);
  std::string cut = table.substr(0, table.size() / 3);
  // After a row's end: "plain" begins no line inside quotes.
  cut = cut.substr(0, cut.rfind("\nplain;") + 1) + "\x1a\"unclosed;" + table.substr(cut.rfind("\nplain;") + 1);
  TempDir dir;
  dir.write("t.csv", cut);
  run::TableForm form;
  run::CsvPlacement placed = run::placeCsvTable(dir.file("t.csv"), dir.file("EIN"), true, form);
  ASSERT_EQ(placed.fault.kind, run::CsvFault::none) << run::faultText(placed.fault);
  run::CsvFault none;
  EXPECT_TRUE(dir.read("EIN") == decodedWhole(cut, none));
}

// Where no thread can be had (here: an ordinary user allowed one process),
// the quotes are counted and the stretches decoded on the calling thread,
// and the blocks read and written there: the bytes of one decoding.
TEST(CsvTableTest, WithNoThreadToBeHadTheTableIsDecodedOnTheCallingThread) {
  constexpr int kCannotArrange = 77;
  std::string table = exportTable(900000, "\n", 41);
  ASSERT_GT(table.size(), std::size_t{16} << 20) << "more than one block of several stretches";
  TempDir dir;
  dir.write("t.csv", table);
  ::chmod(dir.path().c_str(), 0777);
  faults::ChildEnd end = faults::runChild(dir.path(), -1, []() -> int {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      return kCannotArrange;
    const rlimit one{1, 1};
    if (::setrlimit(RLIMIT_NPROC, &one) != 0) return kCannotArrange;
    try {
      std::thread([] {}).join();
      return kCannotArrange;  // the limit does not hold here
    } catch (const std::system_error&) {}
    try {
      run::TableForm form;
      run::CsvPlacement placed = run::placeCsvTable("t.csv", "EIN", true, form);
      return placed.copy.error == 0 && placed.fault.kind == run::CsvFault::none && !placed.noCarriers ? 0 : 1;
    } catch (...) {
      return 2;  // not to go on with the tests in this copy of the program
    }
  });
  ::chmod(dir.path().c_str(), 0700);
  if (end.exitCode == kCannotArrange) GTEST_SKIP() << "cannot keep an ordinary user to one process here";
  ASSERT_TRUE(end.exited) << "signal " << end.signal;
  ASSERT_EQ(end.exitCode, 0) << "1: a fault or no carriers; 2: an exception";
  run::CsvFault none;
  EXPECT_TRUE(dir.read("EIN") == decodedWhole(table, none));
}

}  // namespace
