// Bad input that cannot hurt: random and adversarial tables and command
// tails, each a real run of the binary (the sanitizer build runs them under
// AddressSanitizer and UndefinedBehaviorSanitizer). A table's whole outcome,
// console and files, is held against the reading and rebuilding rules as
// written out plainly in tests/reference_rules.hpp.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/statement_places.hpp"
#include "fault_support.hpp"
#include "fields/field_walker.hpp"
#include "reference_rules.hpp"

namespace faults {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// The stop report at `place`, after the empty line before it.
std::string stopAt(std::uint16_t place) { return "\r\n" + testing_support::maskedReport("STOP", place); }

// For the three files, no value means the file must not exist, while an empty string means it must
// exist with nothing in it. expectRunAsTheRulesSay checks the two differently.
struct Outcome {
  std::string console;  // after the announcement
  std::optional<std::string> log, out, tit;
};

// What a run over `input` looking for `name` must show and leave, worked
// out from the rules alone.
Outcome expectedRun(const std::string& input, const std::string& name) {
  // The steps follow the order of the run: survey, header, then data lines. Each early return
  // stands for a run that ends there, and the fields set so far are what it leaves behind.
  Outcome o;
  reference::Lines read = reference::readLines(input);
  if (read.tooLong) {
    o.console = "The file 'VELDRAK.EIN' is in checking...\r\n" + report(5, driver::kSurveyRead);
    return o;
  }
  // The minimum starts at 9999 separators and can only fall, so the fewest fields shown is at most
  // 10,000. A table without lines therefore gives 1, 10000 and 0, and a single line of 12,000
  // separators still gives 10,000 as its minimum.
  long long most = 0, fewest = 9999;
  for (const std::string& line : read.lines) {
    long long seps = static_cast<long long>(reference::cutFields(line).size()) - 1;
    most = std::max(most, seps);
    fewest = std::min(fewest, seps);
  }
  o.console = surveyLines(most + 1, fewest + 1, static_cast<long long>(read.lines.size()));
  // With no line to read as the header, the log and the output are already there but empty, and
  // the title file is not made.
  if (read.lines.empty()) {
    o.console += report(62, driver::kHeaderRead);
    o.log = o.out = "";
    return o;
  }
  const std::string& header = read.lines[0];
  o.tit = header + "\r\n";
  long long index = 0;
  std::string sorting;
  // Returning false drops the field. Every matching header field is dropped, but index keeps only
  // the last one: looking for "a" in "a;b;A" leaves the header "b" and index 3, so the data line
  // "1;2;3;4" loses just its third field and becomes 1, 2 and 4.
  auto match = [&](long long i, std::string_view field) {
    if (!reference::matchesName(field, name)) return true;
    sorting += "Sorting by column " + std::to_string(i) + " \r\n";
    index = i;
    return false;
  };
  std::optional<std::string> reduced = reference::rebuild(header, match);
  o.console += sorting;
  if (!reduced) {
    o.console += report(5, fields::kPlaceJoin);
    o.log = o.out = "";
    return o;
  }
  o.out = *reduced + "\r\n";
  // The log as it stands while data lines are being written; the date line comes only after the
  // last of them, so a data line that cannot be rebuilt leaves this much.
  std::string half = "Searching for column \"" + name + "\".\r\n\r\n";
  for (std::size_t i = 1; i < read.lines.size(); ++i) {
    // Fields are numbered from 1, so an index of 0, meaning no header matched, keeps every field.
    auto line = reference::rebuild(read.lines[i], [&](long long n, std::string_view) { return n != index; });
    if (!line) {
      o.console += report(5, fields::kPlaceJoin);
      o.log = half;
      return o;
    }
    *o.out += *line + "\r\n";
  }
  o.log = fullLog(name);
  long long dataLines = static_cast<long long>(read.lines.size()) - 1;
  o.console +=
      index ? foundReport(index, dataLines) : "Column '" + name + "' not found.\r\n" + stopAt(driver::kDataNotFound);
  return o;
}

// Runs the binary on one table in a fresh directory and holds console, files and ending against
// expectedRun. The address in reports and the date in the log differ from run to run, so both are
// masked before comparing.
void expectRunAsTheRulesSay(const std::string& input, const std::string& name) {
  TempDir dir;
  dir.write("VELDRAK.EIN", input);
  RunOutcome run = runVeldrak(dir, {name});
  EXPECT_FALSE(run.end.hung);
  EXPECT_TRUE(run.end.exited) << "ended by signal " << run.end.signal;
  EXPECT_EQ(run.end.exitCode, 0) << "a sanitizer finding ends the run with another code";
  EXPECT_FALSE(run.end.leftBehind);
  Outcome want = expectedRun(input, name);
  EXPECT_EQ(afterAnnouncement(maskAddress(run.out), name), want.console);
  EXPECT_EQ(dir.read("VELDRAK.EIN"), input) << "the input changed";
  const std::pair<const char*, const std::optional<std::string>*> files[] = {
      {"VELDRAK.LOG", &want.log}, {"VELDRAK.OUT", &want.out}, {"VELDRAK.TIT", &want.tit}};
  for (const auto& [file, holds] : files) {
    if (!*holds) {
      EXPECT_FALSE(dir.exists(file)) << file;
    } else {
      std::string got = dir.read(file);
      EXPECT_EQ(std::string(file) == "VELDRAK.LOG" ? maskLogStamp(got) : got, **holds) << file;
    }
  }
}

// The same seed gives the same bytes everywhere, because the generator's sequence is fixed by the
// C++ standard and the remainder is taken directly, without a library distribution. A character
// repeated in the alphabet comes up more often: two semicolons among twelve characters make about
// one byte in six a separator.
std::string randomBytes(std::uint32_t seed, std::size_t size, std::string_view alphabet = {}) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (char& c : s) {
    auto r = gen();
    c = alphabet.empty() ? static_cast<char>(r & 0xFF) : alphabet[r % alphabet.size()];
  }
  return s;
}

TEST(BadInput, HostileTablesRunAsTheRulesSay) {
  std::string millionEmpty;
  for (int i = 0; i < 1000000; ++i) millionEmpty += "\r\n";
  // The s and sv suffixes keep the NUL bytes inside a literal, where a plain one would end at the
  // first. Literals are split after some hex escapes because a following letter such as c would be
  // read as another hex digit. The data line of 32,766 separators fits a text value when read, but
  // quoting its empty fields makes it over 98,000 bytes, so its rebuilding must raise 5.
  const struct {
    std::string name;
    std::string input;
  } cases[] = {
      {"NUL bytes everywhere", "Na\0me;Pr\0ice\0\r\n\0\0\0;\0\r\n\0"s + std::string(100000, '\0') + "x\r\n"},
      {"byte 26 in the middle of a line",
       "Name;Price\r\na;b\x1a"
       "c;d\r\ne;f\r\n"},
      {"byte 26 first", "\x1aName;Price\r\n"},
      {"lone CRs and LF CR", "Name;Price\ra;b\r\rc\n\rd;e\n\r\r\nf;g\r"},
      {"LF line ends only", "Name;Price\na;b\nc;d\n"},
      {"one line of 32,766 separators as data", "Price\r\n" + std::string(32766, ';') + "\r\n"},
      {"one line of 32,766 separators, the column last", std::string(32766, ';') + "price\r\n"},
      {"a million empty lines", millionEmpty},
      {"quotes, blanks and escapes in fields", "\" Price \";\x1b[2J;\"\"\"\r\n\"\x1b]0;t\x07\";  \" ;\";\r\n"},
      {"binary bytes", randomBytes(1, 300000)},
      {"binary bytes with many separators and quotes", randomBytes(2, 200000, "ab;;\"\" \r\n\x1a\0\xff"sv)},
      {"random short lines", randomBytes(3, 400000, "Price;;\"\" \r\r\n\n")},
      {"random lines with a header match", "a;Price;b\r\n" + randomBytes(4, 200000, "xy;\"  \r\n\0"sv)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectRunAsTheRulesSay(c.input, "price");
  }
  // Size and contents both come from the seed in the trace, so a failing table can be made again
  // from that number alone.
  for (std::uint32_t seed = 10; seed < 20; ++seed) {
    SCOPED_TRACE("random table, seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    expectRunAsTheRulesSay("Name;Price\r\n" + randomBytes(seed, gen() % 70000, "p;\"\r\n\0\x1a ab"sv), "price");
  }
}

// Command tails of bytes the console must not stumble over. The column name
// is what the run echoes and logs; the table itself is harmless.
TEST(BadInput, HostileCommandTailsRunToTheirEnd) {
  std::string controls;
  // Starts at 1 because a NUL would end the argument.
  for (int c = 1; c < 32; ++c) controls += static_cast<char>(c);
  std::string high;
  for (int c = 128; c < 256; ++c) high += static_cast<char>(c);
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"control bytes", {controls}},
      {"escape sequences",
       {"\x1b[2J\x1b[H\x1b]0;title\x07\x1b[31mred\x1b[0m\x1b"
        "c"}},
      {"bytes above 127", {high}},
      {"4,000 characters", {std::string(4000, 'q')}},
      {"4,000 characters in many arguments", std::vector<std::string>(800, "ab;\"")},
      {"a CR cuts the tail", {"price\rjunk"}},
      {"blanks and tabs only", {"   \t  "}},
  };
  const std::string table = "Name;Price\r\na;b\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("VELDRAK.EIN", table);
    RunOutcome run = runVeldrak(dir, c.args);
    EXPECT_FALSE(run.end.hung);
    EXPECT_TRUE(run.end.exited) << "ended by signal " << run.end.signal;
    EXPECT_EQ(run.end.exitCode, 0);
    EXPECT_FALSE(run.end.leftBehind);
    EXPECT_EQ(dir.read("VELDRAK.EIN"), table);
    // Only the ending is checked, since these tails are not worked out into a column name here.
    // The table has one data line, so a match must close with a count of 1.
    std::string out = maskAddress(run.out);
    // Every run ends with a report or the closing lines, whole.
    bool stopped = out.ends_with(stopAt(driver::kDataNotFound)) || out.ends_with(stopAt(driver::kStartUsage));
    bool found = out.ends_with("Read and killed: 1 lines.\r\n");
    EXPECT_TRUE(stopped || found) << out;
    // A run that stops at the usage text opens no log, so its absence is accepted. When there is
    // one, it must be complete down to the date line, whether or not the column was found.
    if (dir.exists("VELDRAK.LOG")) {
      std::string log = dir.read("VELDRAK.LOG");
      EXPECT_EQ(log.rfind("Searching for column \"", 0), 0u);
      EXPECT_TRUE(maskLogStamp(log).ends_with("\r\n\r\nMM-DD-YYYY HH:MM:SS\r\n")) << log;
    }
  }
}

}  // namespace
}  // namespace faults
