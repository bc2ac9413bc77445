// The screen model against an in-memory screen: what each row shows, where
// the cursor stands, and that printing never touches the bottom row nor runs
// past the last column (the terminal's own wrapping is never relied on).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen_device.hpp"
#include "runtime/screen.hpp"

namespace {

// A terminal held as a grid of cells, one glyph in each. Wrong use by the screen model is noted in
// flags that stay set, so a test can make its calls first and look at the flags once at the end.
class InMemoryScreen final : public platform::ScreenDevice {
 public:
  void clear(int rows, int windowRows) override {
    rows_ = rows;
    windowRows_ = windowRows;
    // The cells are sized from width here, so width has to be set before the clear.
    cells_.assign(static_cast<std::size_t>(rows), std::vector<std::string>(static_cast<std::size_t>(width), " "));
    row = column = 1;
  }
  void restoreWindow() override { row = column = 1; }
  void moveTo(int r, int c) override {
    // The position is stored even when it lies outside the screen; the flag alone tells the test.
    if (r < 1 || r > rows_ || c < 1 || c > width) misplaced = true;
    row = r;
    column = c;
  }
  // Takes the text apart into UTF-8 characters and puts each in one cell, however many bytes it
  // has.
  void show(std::string_view glyphs) override {
    ++shows;
    for (std::size_t i = 0; i < glyphs.size();) {
      std::size_t len = 1;
      auto b = static_cast<unsigned char>(glyphs[i]);
      // The lead byte gives the length: ö is C3 B6, so 0xC3 means 2 bytes; ☺ starts with 0xE2 and
      // takes 3; 😀 starts with 0xF0 and takes 4.
      if (b >= 0xF0)
        len = 4;
      else if (b >= 0xE0)
        len = 3;
      else if (b >= 0xC0)
        len = 2;
      // A glyph past the last column or on the bottom row is flagged and dropped, not stored. A
      // screen of one row is exempt from the bottom row rule, as it has no other row to print on.
      if (column > width)
        overran = true;
      else if (row == rows_ && rows_ > 1)
        bottomWritten = true;
      else
        cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)] = glyphs.substr(i, len);
      // The column moves on for dropped glyphs too, and after a full row it stands at width + 1
      // until the next move; only a further glyph there counts as an overrun.
      ++column;
      i += len;
    }
  }
  void scroll() override {
    // Rows count from 1 and cells_ from 0, so index r is the row below row r. Rows under the
    // window keep their contents; in a window of one row the loop does nothing and the row is just
    // blanked.
    for (int r = 1; r < windowRows_; ++r) cells_[static_cast<std::size_t>(r - 1)] = cells_[static_cast<std::size_t>(r)];
    cells_[static_cast<std::size_t>(windowRows_ - 1)].assign(static_cast<std::size_t>(width), " ");
    row = windowRows_;
    column = 1;
  }
  void bell() override { ++bells; }
  void flush(int restRow) override {
    ++flushes;
    lastRestRow = restRow;
  }
  void release(int restRow) override { released = restRow; }

  // The rows as text, without trailing blanks and without empty rows at the end. Blanks printed
  // last on a row therefore don't show here; the cursor checks have to cover them.
  std::vector<std::string> picture() const {
    std::vector<std::string> rows;
    for (const auto& cells : cells_) {
      std::string line;
      for (const auto& cell : cells) line += cell;
      while (!line.empty() && line.back() == ' ') line.pop_back();
      rows.push_back(line);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }

  int width = 10;
  int row = 1, column = 1;
  // These counters run on from the last reset of the whole object, so a test for one call compares
  // the values before and after it.
  int shows = 0, flushes = 0, bells = 0, lastRestRow = 0, released = 0;
  bool misplaced = false, overran = false, bottomWritten = false;

 private:
  int rows_ = 5;
  int windowRows_ = 4;
  std::vector<std::vector<std::string>> cells_;
};

// Puts an in-memory screen under the runtime's screen model for each test.
class ScreenTest : public ::testing::Test {
 protected:
  void start(int width, int rows, bool utf8 = true) {
    // Set first, because the clear sizes the cells from it.
    screen.width = width;
    platform::setScreenDevice(&screen);
    runtime::startScreen(width, rows, utf8);
    runtime::screenClear();
  }
  // The device is a member of the fixture, so it is taken out before the fixture goes and the
  // pointer to it dangles.
  void TearDown() override { platform::setScreenDevice(nullptr); }
  InMemoryScreen screen;
};

// The whole of a step's bytes as the user's own text.
constexpr runtime::UserSpan kUser{0, std::string::npos};

// One write to the screen. Without a span its bytes count as the program's own text and show as
// code page 437 glyphs, even where they would form UTF-8.
struct Step {
  bool raw;  // written as standard output receives it, not printed
  std::string bytes;
  runtime::UserSpan user{};
};

// One run of steps on a fresh screen and what must be seen after it. A column of width + 1 means a
// full row whose wrap is still pending.
struct Case {
  const char* name;
  int width, rows;
  std::vector<Step> steps;
  std::vector<std::string> picture;
  int row, column;  // the model's cursor afterwards
  int bells = 0;
};

TEST_F(ScreenTest, ShowsWhatTheControlCodesAndTheWrappingSay) {
  // With 5 rows the window has 4, so six lines scroll it twice and leave 3 to 6. Tab columns are
  // 1, 9, 17: in "a\tb\tc" the c stands at 17 and the cursor at 18. "Größe'" has 6 characters in 8
  // bytes, so two blanks follow it and x lands in column 9. Six ä take 12 columns, so the sixth
  // wraps after five.
  const Case cases[] = {
      {"wraps after column W", 10, 5, {{false, "abcdefghijKL"}}, {"abcdefghij", "KL"}, 2, 3},
      {"a full row and CR take one row", 10, 5, {{false, "abcdefghij\r"}, {false, "x"}}, {"abcdefghij", "x"}, 2, 2},
      {"a full row waits at column W+1", 10, 5, {{false, "abcdefghij"}}, {"abcdefghij"}, 1, 11},
      {"LF is a new line too", 10, 5, {{false, "a\nb"}}, {"a", "b"}, 2, 2},
      {"only the window scrolls", 10, 5, {{false, "1\r2\r3\r4\r5\r6"}}, {"3", "4", "5", "6"}, 4, 2},
      {"TAB goes to the next tab column", 20, 5, {{false, "a\tb\tc"}}, {"a       b       c"}, 1, 18},
      {"TAB blanks wrap", 10, 5, {{false, "abcdefgh\tx"}}, {"abcdefgh", "        x"}, 2, 10},
      {"bell does not move", 10, 5, {{false, "a\ab"}}, {"ab"}, 1, 3, 1},
      {"11 goes home", 10, 5, {{false, "abc\rde\x0bX"}}, {"Xbc", "de"}, 1, 2},
      {"12 clears", 10, 5, {{false, "abc\rdef\x0cg"}}, {"g"}, 1, 2},
      {"28 moves right",
       10,
       5,
       {{false,
         "a\x1c"
         "b"}},
       {"a b"},
       1,
       4},
      {"28 at column W goes to the next row", 10, 5, {{false, "abcdefghi\x1c\x1cX"}}, {"abcdefghi", " X"}, 2, 3},
      {"28 on the window's last row stays",
       10,
       5,
       {{false,
         "\x1f\x1f\x1f"
         "abcdefghi\x1cX"}},
       {"", "", "", "abcdefghiX"},
       4,
       11},
      {"29 moves left", 10, 5, {{false, "ab\x1dX"}}, {"aX"}, 1, 3},
      {"29 at column 1 goes to column W above", 10, 5, {{false, "a\r\x1dX"}}, {"a        X"}, 1, 11},
      {"29 at home stays", 10, 5, {{false, "\x1dX"}}, {"X"}, 1, 2},
      {"30 stops at row 1",
       10,
       5,
       {{false,
         "a\x1e\x1e"
         "b"}},
       {"ab"},
       1,
       3},
      {"31 stops at the window's last row", 10, 5, {{false, "\x1f\x1f\x1f\x1f\x1fz"}}, {"", "", "", "z"}, 4, 2},
      {"bytes without a role as glyphs", 10, 5, {{false, std::string("\x01\x1b\x81\x7f\x08\x00", 6)}}, {"☺←ü⌂◘"}, 1, 7},
      // A UTF-8 character is drawn in one cell but takes its bytes' columns:
      // the characters of a text stand side by side, the cells left over
      // stay blank at the end of the text's part on the row.
      {"UTF-8 characters side by side",
       10,
       5,
       {{false,
         "Gr\xc3\xb6\xc3\x9f"
         "e'",
         kUser},
        {false, "x"}},
       {"Größe'  x"},
       1,
       10},
      {"UTF-8: the wrap where the bytes put it",
       10,
       5,
       {{false, "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", kUser}},
       {"äääää", "ä"},
       2,
       3},
      {"UTF-8 across the row end: drawn where it starts",
       10,
       5,
       {{false, "abcdefghi\xc3\xa4z", kUser}},
       {"abcdefghiä", "z"},
       2,
       3},
      {"UTF-8 wider than the row", 1, 5, {{false, "\xf0\x9f\x98\x80", kUser}}, {"😀"}, 4, 2},
      {"UTF-8: the blanks before a control code",
       10,
       5,
       {{false,
         "\xc3\xa4\x1c"
         "b",
         kUser}},
       {"ä  b"},
       1,
       5},
      {"UTF-8: the blanks before a line feed",
       10,
       5,
       {{true,
         "\xc3\xa4\n"
         "b",
         kUser}},
       {"ä", "  b"},
       2,
       4},
      {"a broken sequence as glyphs", 10, 5, {{false, "\xc3(\xe4", kUser}}, {"├(Σ"}, 1, 4},
      // Found by an attack: U+009B (CSI) and U+009D (OSC) reached the terminal raw.
      {"C1 controls as the glyphs of their bytes",
       10,
       5,
       {{false,
         "\xc2\x9b"
         "1m\xc2\x9d",
         kUser},
        {true, "\xc2\x80", kUser}},
       {"┬¢1m┬¥┬Ç"},
       1,
       9},
      {"the program's own text keeps its code page 437 glyphs", 10, 5, {{false, "\xc3\xa4"}}, {"├ñ"}, 1, 3},
      {"CR LF on standard output", 10, 5, {{true, "ab\r\nc"}}, {"ab", "c"}, 2, 2},
      {"LF alone keeps the column", 10, 5, {{true, "ab\ncd"}}, {"ab", "  cd"}, 2, 5},
      {"no escape sequence from standard output", 10, 5, {{true, "\x1b[7mx\x07"}}, {"←[7mx•"}, 1, 7},
      {"a report after open output", 10, 5, {{false, "abcdefghij"}, {true, "*U*"}}, {"abcdefghij", "*U*"}, 2, 4},
      {"two rows: the window is row 1", 10, 2, {{false, "a\rb"}}, {"b"}, 1, 2},
      {"one row", 10, 1, {{false, "a\rbc"}}, {"bc"}, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning a new object clears the cells, counters and flags of the case before, while the
    // address given to the runtime stays the same.
    screen = InMemoryScreen();
    start(c.width, c.rows);
    for (const Step& step : c.steps) {
      // The two ways differ in their control codes: a printed LF starts a new line at column 1 and
      // a printed 7 rings the bell, while a raw LF keeps the column and a raw 7 shows as a glyph.
      if (step.raw)
        runtime::screenWriteRaw(step.bytes, step.user);
      else
        runtime::screenWrite(step.bytes, step.user);
    }
    EXPECT_EQ(screen.picture(), c.picture);
    EXPECT_EQ(runtime::gScreen.row, c.row);
    EXPECT_EQ(runtime::gScreen.column, c.column);
    // The visible cursor stands where the model's does, at column W when full.
    EXPECT_EQ(screen.row, c.row);
    // After a full row of 10 the model's column is 11, which the terminal does not have, so the
    // visible cursor must have been moved back to 10.
    EXPECT_EQ(screen.column, std::min(c.column, c.width));
    EXPECT_EQ(screen.bells, c.bells);
    // The flags gather over all steps of the case, so a slip in an early step is caught here too.
    EXPECT_FALSE(screen.overran);
    EXPECT_FALSE(screen.misplaced);
    EXPECT_FALSE(screen.bottomWritten);
  }
}

TEST_F(ScreenTest, AFittingTextIsShownInOnePieceAndOneWrite) {
  start(80, 25);
  // Starting the screen may show and flush as well, so only the difference counts. Showing the ten
  // glyphs one at a time would give 10 shows instead of 1.
  int shows = screen.shows, flushes = screen.flushes;
  runtime::screenWrite("Maximum of");
  EXPECT_EQ(screen.shows - shows, 1);
  EXPECT_EQ(screen.flushes - flushes, 1);
}

// The rest row is the first one free of output: "abc" left open on row 1 gives 2, and so does
// "abc\r", whose CR has already gone to row 2. An open line on window row 4 gives 5, the bottom
// row.
TEST_F(ScreenTest, IsGivenBackBelowTheLastOutput) {
  struct Release {
    const char* name;
    const char* printed;
    int restRow;
  } cases[] = {
      {"a line left open", "abc", 2},
      {"a line ended", "abc\r", 2},
      {"nothing printed", "", 1},
      {"the window's last row, open", "1\r2\r3\r4", 5},
      {"the window's last row, ended", "1\r2\r3\r4\r", 4},
  };
  for (const Release& c : cases) {
    SCOPED_TRACE(c.name);
    screen = InMemoryScreen();
    start(10, 5);
    runtime::screenWrite(c.printed);
    // Each flush must already carry the row that the release will use.
    EXPECT_EQ(screen.lastRestRow, c.restRow);
    runtime::releaseScreen();
    EXPECT_EQ(screen.released, c.restRow);
    // Rows count from 1, so 0 stands for no release and a second one would show.
    screen.released = 0;
    runtime::releaseScreen();  // once only
    EXPECT_EQ(screen.released, 0);
  }
}

// Code pages of one byte per character, as the platform reports them.
platform::UserCodePage singleBytePage(std::initializer_list<std::pair<unsigned char, char32_t>> characters) {
  // A byte not listed keeps the page's default entry, which counts as having no character: 0x81 in
  // kWindows1252 is shown as its code page 437 glyph ü.
  platform::UserCodePage page;
  page.utf8 = false;
  for (auto [byte, character] : characters) page.characters[byte] = character;
  return page;
}

platform::UserCodePage latin1() {
  platform::UserCodePage page = singleBytePage({});
  // Latin-1 bytes equal their Unicode numbers, so 0x80 to 0x9F become C1 controls, which the
  // rendering must turn into glyphs. An unsigned char as the counter would never reach 256.
  for (std::size_t b = 0; b < 256; ++b) page.characters[b] = static_cast<char32_t>(b);
  return page;
}

// The user's text in Windows-1252, on a console that is drawn in Unicode.
const platform::UserCodePage kWindows1252 = singleBytePage({{0x80, 0x20AC}, {0xDF, 0xDF}, {0xF6, 0xF6}});

// Sets the screen up by hand because start() passes no code page.
TEST_F(ScreenTest, ShowsACharacterOfOneByteInOneColumn) {
  screen = InMemoryScreen();
  screen.width = 10;
  platform::setScreenDevice(&screen);
  runtime::startScreen(10, 5, true, kWindows1252);
  runtime::screenClear();
  // The literal is split because a hex escape takes in every hex digit after it, and the e would
  // join \xdf. Eight bytes give eight columns here, with no blanks left over, so the cursor ends
  // at 9.
  runtime::screenWrite(
      "'Gr\xf6\xdf"
      "e'x",
      runtime::UserSpan{1, 6});
  EXPECT_EQ(screen.picture(), std::vector<std::string>{"'Größe'x"});
  EXPECT_EQ(runtime::gScreen.column, 9);
  EXPECT_EQ(screen.column, 9);
}

// Checks the rendering alone, as bytes in a string. The same byte changes with the span: 0xF6 in
// the user's 1252 text is ö, after the span's end it is the glyph ÷. An 8-bit terminal gets ü as
// 0xFC and a question mark for ☺, which Latin-1 lacks.
TEST(GlyphTest, RendersForTheTerminalsCharacterSetAndTheUsersCodePage) {
  struct Render {
    const char* name;
    std::string bytes;
    runtime::UserSpan user;
    bool utf8;  // the terminal's character set
    platform::UserCodePage page;
    std::string shown;
  } cases[] = {
      {"UTF-8: CP437 glyphs, the user's UTF-8 kept", "\x01\x81 \xc3\xa4\r\n", kUser, true, {}, "☺ü ä\r\n"},
      {"UTF-8: a C1 control as glyphs", "\xc2\x9b\xc2\x9f", kUser, true, {}, "┬¢┬ƒ"},
      {"UTF-8: the program's own text as glyphs", "\xc3\xa4", {}, true, {}, "├ñ"},
      {"UTF-8: the user's text stops at its end", "\xc3\xa4", {0, 1}, true, {}, "├ñ"},
      {"8-bit: Latin-1 where it has the glyph",
       "\x81\x01\x9b"
       "a",
       {},
       false,
       {},
       "\xfc?\xa2"
       "a"},
      // Found in a console set to 1252: the user's Größe showed as gr÷▀e.
      {"1252 on a Unicode console; a byte without a character as its glyph",
       "gr\xf6\xdf"
       "e\x80\x81\xf6",
       {0, 7},
       true,
       kWindows1252,
       "größe€ü÷"},
      // Found on a Latin-1 terminal: the user's Größe showed as gr÷?e.
      {"Latin-1 terminal: the user's characters as they are, C1 as glyphs",
       "gr\xf6\xdf"
       "e\x9b\xf6",
       {0, 6},
       false,
       latin1(),
       "gr\xf6\xdf"
       "e\xa2\xf7"},
      {"a code page without the characters: as glyphs", "\xf6", kUser, false, singleBytePage({}), "\xf7"},
      {"UTF-8 text on a terminal that does not take it: as glyphs", "\xc3\xa4", kUser, false, {}, "?\xf1"},
  };
  for (const Render& c : cases) {
    SCOPED_TRACE(c.name);
    // renderGlyphs is not given the character set or the code page; it goes by what was set here.
    runtime::startScreen(80, 25, c.utf8, c.page);
    std::string out;
    runtime::renderGlyphs(out, c.bytes, c.user);
    EXPECT_EQ(out, c.shown);
  }
  // These settings outlive the test, so the last case's are replaced with UTF-8 and the default
  // page.
  runtime::startScreen(80, 25, true);
}

}  // namespace
