/*
 * Checks how a line is split at semicolons, its fields normalised and quoted again and the kept
 * ones joined, along with the text helpers. The table tests pass their cases through q and then
 * rebuild, which drops fields by index. Two tests instead hand rebuildLine a callback that records
 * each call, to see the order of the questions and where they stop.
 */
#include "fields/field_walker.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Q stands for a quote character and _ for a blank in the case tables.
std::string q(std::string s) {
  for (char& c : s) c = c == 'Q' ? '"' : c == '_' ? ' ' : c;
  return s;
}

std::string rebuild(const std::string& line, const std::set<std::int64_t>& drop) {
  std::string out;
  return std::string(fields::rebuildLine(
      line, [&](std::int64_t index, std::string_view) { return drop.count(index) == 0; }, out));
}

TEST(FieldWalkerTest, NormalisesEachField) {
  struct Case {
    const char* cut;
    const char* written;
  };
  // One quote comes off each end first, then the blanks at the ends go, and the rest is quoted:
  // Q_abc_Q gives QabcQ. In _QabcQ_ the outer blanks hide the quotes, which therefore stay and are
  // quoted again.
  const std::vector<Case> cases = {
      {"abc", "QabcQ"},     {"QabcQ", "QabcQ"},
      {"Q_abc_Q", "QabcQ"}, {"_QabcQ_", "QQabcQQ"},
      {"Qabc", "QabcQ"},    {"abcQ", "QabcQ"},
      {"Q", "QQ"},          {"QQ", "QQ"},
      {"QQQ", "QQQ"},       {"", "QQ"},
      {"___", "QQ"},        {"a_b", "Qa_bQ"},
      {"\tQxQ", "Q\tQxQ"},  {"Q\xC4rgerQ", "Q\xC4rgerQ"},
      {"AbC", "QAbCQ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(q(c.cut));
    EXPECT_EQ(rebuild(q(c.cut), {}), q(c.written));
  }
}

TEST(FieldWalkerTest, RebuildsLinesWithoutTheDroppedFields) {
  struct Case {
    const char* line;
    std::set<std::int64_t> drop;
    const char* output;
  };
  // Fields count from 1, a semicolon separates even between quotes, and an empty line still has
  // one empty field. An index past the last field drops nothing.
  const std::vector<Case> cases = {
      {"a;b;c", {}, "QaQ;QbQ;QcQ"},
      {"a;;c", {}, "QaQ;QQ;QcQ"},
      {";a", {}, "QQ;QaQ"},
      {"a;", {}, "QaQ;QQ"},
      {"", {}, "QQ"},
      {"Qx;yQ;z", {}, "QxQ;QyQ;QzQ"},
      {"a;b;c", {1}, "QbQ;QcQ"},
      {"a;b;c", {2}, "QaQ;QcQ"},
      {"a;b;c", {3}, "QaQ;QbQ"},
      {"a;b;a", {1, 3}, "QbQ"},
      {"a;b;c", {2, 3}, "QaQ"},
      {"only", {1}, ""},
      {"", {1}, ""},
      {"a;b", {1, 2}, ""},
      {"a;b", {5}, "QaQ;QbQ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(q(c.line));
    EXPECT_EQ(rebuild(q(c.line), c.drop), q(c.output));
  }
}

TEST(FieldWalkerTest, AsksOncePerFieldInOrder) {
  std::vector<std::pair<std::int64_t, std::string>> asked;
  std::string out;
  fields::rebuildLine(
      q("_QNameQ_;Q_Price_Q;;Amount"),
      [&](std::int64_t index, std::string_view field) {
        asked.emplace_back(index, std::string(field));
        return true;
      },
      out);
  // The callback gets the field trimmed and without its outer quotes, before new ones are added.
  const std::vector<std::pair<std::int64_t, std::string>> expected = {
      {1, q("QNameQ")}, {2, "Price"}, {3, ""}, {4, "Amount"}};
  EXPECT_EQ(asked, expected);
}

TEST(FieldWalkerTest, OutputBeyondTheLongestTextRaises5) {
  // 10,923 one-byte fields make 10,923 * 4 - 1 = 43,691 bytes rebuilt.
  std::string line;
  // The line itself has 10,923 + 10,922 = 21,845 bytes, so only the rebuilt text passes the limit.
  for (int i = 0; i < 10923; ++i) line += i ? ";x" : "x";
  int raised = 0;
  std::int64_t lastAsked = 0;
  std::string out;
  try {
    fields::rebuildLine(
        line,
        [&](std::int64_t index, std::string_view) {
          lastAsked = index;
          return true;
        },
        out);
  } catch (const runtime::RunEnded& end) { raised = end.number; }
  EXPECT_EQ(raised, 5);
  // Each field takes four bytes with its quotes and separator, and 8,192 * 4 = 32,768 is one too
  // many, so field 8193 is not asked about.
  EXPECT_EQ(lastAsked, 8192) << "the join of field 8192 is the first beyond 32,767 bytes";

  // Exactly 32,767 bytes rebuilt is still a text.
  std::string fits(32765, 'a');
  EXPECT_EQ(rebuild(fits, {}).size(), 32767u);
  // The two quotes added make this 32,768 bytes.
  std::string tooLong(32766, 'a');
  EXPECT_THROW(rebuild(tooLong, {}), runtime::RunEnded);
}

TEST(FieldWalkerTest, TextOperations) {
  // In ASCII, @ comes just before A and [ just after Z, so a range one too wide would show.
  std::string mixed = "A-Z az \x8E\x84 [@]";
  fields::lowerCase(mixed);
  EXPECT_EQ(mixed, "a-z az \x8E\x84 [@]") << "only A to Z change";
  EXPECT_EQ(fields::trimTrailingBlanks("  a b  "), "  a b");
  EXPECT_EQ(fields::trimLeadingBlanks("  a b  "), "a b  ");
  EXPECT_EQ(fields::trimLeadingBlanks("\ta"), "\ta") << "a tab is no blank";
  EXPECT_EQ(fields::trimTrailingBlanks("    "), "");
  EXPECT_TRUE(fields::equalsLowerCased("PrIcE", "price"));
  EXPECT_FALSE(fields::equalsLowerCased("\x8E", "\x84")) << "code-page letters keep their case";
  EXPECT_FALSE(fields::equalsLowerCased("price ", "price"));
}

}  // namespace
