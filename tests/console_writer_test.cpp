/*
 * Checks the bytes printed in stream mode and the texts made from numbers, command lines and
 * times, mostly from tables of cases. The console tests share gConsole, whose column carries over
 * from one print to the next, even across captures. captureStdout redirects descriptor 1 only
 * while its body runs, so printed bytes must reach it before the body returns.
 */
#include "runtime/console_writer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "capture_stdout.hpp"
#include "runtime/system_texts.hpp"
#include "runtime/value_form.hpp"

namespace {

using runtime::gConsole;
using testing_support::captureStdout;

TEST(FormatValueTest, NumberForm) {
  struct Case {
    float value;
    const char* text;
  };
  // The fixed form ends at 10^-7: 0.0000001 keeps it, while 0.00000012 has its last digit at 10^-8
  // and takes an exponent. In 12345678 the eighth digit, 8, rounds the seventh up. 99999999 is
  // already 100000000 as a float, hence 1E+08.
  const std::vector<Case> cases = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {1.0f, " 1"},
      {12.0f, " 12"},
      {9999.0f, " 9999"},
      {10000.0f, " 10000"},
      {1000000.0f, " 1000000"},
      {9999999.0f, " 9999999"},
      {10000000.0f, " 1E+07"},
      {10000001.0f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {12345674.0f, " 1.234567E+07"},
      {16777215.0f, " 1.677722E+07"},
      {16777216.0f, " 1.677722E+07"},
      {99999992.0f, " 9.999999E+07"},
      {99999999.0f, " 1E+08"},
      {-1.0f, "-1"},
      {-16777216.0f, "-1.677722E+07"},
      {0.5f, " .5"},
      {1.5f, " 1.5"},
      {0.0000001f, " .0000001"},
      {0.00000012f, " 1.2E-07"},
      {0.01234567f, " 1.234567E-02"},
      {0.1f, " .1"},
      {1.0f / 3.0f, " .3333333"},
      {2.0f / 3.0f, " .6666667"},
      {123.456f, " 123.456"},
      {0.001f, " .001"},
      {std::numeric_limits<float>::max(), " 3.402823E+38"},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
      {-0.25f, "-.25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(runtime::formatValue(c.value), c.text);
  }
}

class ConsoleStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The whole writer is copied, so TearDown also undoes changes that printing makes.
    saved = gConsole;
    gConsole.mode = runtime::ConsoleMode::stream;
    gConsole.width = 80;
    gConsole.column = 1;
  }
  void TearDown() override { gConsole = saved; }
  runtime::ConsoleWriter saved;
};

TEST_F(ConsoleStreamTest, FittingRule) {
  struct Case {
    const char* name;
    std::size_t open;  // length of the item that leaves the line open
    std::size_t item;
    bool newLineFirst;
  };
  // At width 80, 17 + 63 = 80 fits and 17 + 64 = 81 does not. An item too long for any line moves
  // down only when text stands before it.
  const std::vector<Case> cases = {
      {"a 61-character name after 'Checking column' fits", 17, 63, false},
      {"a 62-character name starts a new line", 17, 64, true},
      {"80 characters at column 1", 0, 80, false},
      {"one character at the very end", 79, 1, false},
      {"past the margin", 80, 1, true},
      {"256 characters at column 1 stay where they are", 0, 256, false},
      {"256 characters after text start a new line", 1, 256, true},
      {"255 characters after text that fit no line", 1, 255, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gConsole.column = 1;
    std::string open(c.open, 'o'), item(c.item, 'i');
    std::string out = captureStdout([&] {
      if (!open.empty()) runtime::printText(open, false);
      runtime::printText(item, true);
    });
    EXPECT_EQ(out, open + (c.newLineFirst ? "\r\n" : "") + item + "\r\n");
  }
}

TEST_F(ConsoleStreamTest, StreamBytesAndColumn) {
  std::string out = captureStdout([] {
    runtime::printText("Sorting by column", false);
    runtime::printValue(3.0f, true);
    // The explicit length keeps the NUL and the d after it in the string. CR and LF each come out
    // as CR LF; the NUL is dropped.
    runtime::printText(std::string("a\rb\nc\0d", 7), true);
    runtime::printText("x\ty", false);
  });
  EXPECT_EQ(out, "Sorting by column 3 \r\na\r\nb\r\ncd\r\nx\ty");
  // x takes column 1, the TAB moves from 2 to 9, and y leaves 10.
  EXPECT_EQ(gConsole.column, 10) << "a TAB moves to the next tab column";
  out = captureStdout([] { runtime::printText(std::string(71, 'f'), false); });
  EXPECT_EQ(out, std::string(71, 'f')) << "71 characters still fit after the tab";
  // The 71 characters reached column 80; from column 10 again, 9 + 72 = 81 no longer fits.
  gConsole.column = 10;
  out = captureStdout([] { runtime::printText(std::string(72, 'g'), false); });
  EXPECT_EQ(out, "\r\n" + std::string(72, 'g'));
}

TEST(CommandTailTest, Normalisation) {
  struct Case {
    std::string commandLine;
    const char* tail;
  };
  // Leading blanks go, but a leading TAB and trailing blanks stay. A CR or NUL ends the tail, and
  // bytes above ASCII keep their value.
  const std::vector<Case> cases = {
      {"", ""},
      {"   ", ""},
      {"Price", "PRICE"},
      {" unit price", "UNIT PRICE"},
      {"  col  ", "COL  "},
      {"\tx", "\tX"},
      {"\"price\"", "\"PRICE\""},
      {"a\rb", "A"},
      {std::string("a\0b", 3), "A"},
      {"\x84pfel \x8E", "\x84PFEL \x8E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    EXPECT_EQ(runtime::commandTail(c.commandLine), c.tail);
  }
}

TEST(TimeTextTest, RoundsToTheNearestSecond) {
  EXPECT_EQ(runtime::timeTextOf(12, 0, 0, 49), "12:00:00");
  EXPECT_EQ(runtime::timeTextOf(12, 0, 0, 50), "12:00:01");
  EXPECT_EQ(runtime::timeTextOf(9, 59, 59, 50), "10:00:00");
  // The carry runs through to the hours and does not wrap to 00:00:00 at midnight.
  EXPECT_EQ(runtime::timeTextOf(23, 59, 59, 50), "24:00:00");
  EXPECT_EQ(runtime::timeTextOf(23, 59, 59, 49), "23:59:59");
  std::string date = runtime::dateText();
  // The current date is not fixed, so only its shape is checked; a wrong length stops the test
  // before the indexing.
  ASSERT_EQ(date.size(), 10u);
  EXPECT_EQ(date[2], '-');
  EXPECT_EQ(date[5], '-');
}

}  // namespace
