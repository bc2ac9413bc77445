// The shape of a large table, read in stretches of lines on several
// threads, against one reader over the whole of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faults/fault_support.hpp"
#include "run/table_files.hpp"

namespace {

using faults::TempDir;

run::Shape readWhole(const std::string& table) {
  run::ShapeReader reader(false);
  reader.take(table);
  return reader.finish();
}

TEST(TableShapeTest, StretchesOfLinesGiveTheShapeOfOneReading) {
  // Lines that take every turn of the line rules: LF inside a line, an LF
  // right before a CR (which then stays in the line), NULs, quotes.
  const std::vector<std::string> lines = {"a;\"b\";c\r\n", "1;\"x\ny\";3\r\n",           "1;2;\"q\"\"\"\r\n",
                                          "1;2\n\r;3\r\n", std::string("1;\0;3\r\n", 7), "\"z\";;\r\n"};
  std::string body;
  for (int i = 0; body.size() < (std::size_t{40} << 20); ++i) body += lines[static_cast<std::size_t>(i) % 6];
  struct Case {
    const char* name;
    std::string table;
    bool fault;  // a bad line or a ';' inside quotes is found
  };
  const std::size_t deep = body.size() * 3 / 5;
  const std::size_t rowStart = body.find("a;\"b\"", deep);
  const std::size_t wide = body.find("a;\"b\"", body.size() * 2 / 5 - (std::size_t{1} << 19));
  const std::vector<Case> cases = {
      {"a sound table", "h;i;j\r\n" + body, false},
      {"a short row deep in it", "h;i;j\r\n" + body.substr(0, rowStart) + "1;2\r\n" + body.substr(rowStart), true},
      {"a ';' inside quotes deep in it",
       "h;i;j\r\n" + body.substr(0, rowStart) + "\"x;y\";2\r\n" + body.substr(rowStart), true},
      {"the byte 26 deep in it", "h;i;j\r\n" + body.substr(0, rowStart) + "\x1a;;;;\r\n" + body.substr(rowStart),
       false},
      {"a last empty line", "h;i;j\r\n" + body + "\r\n", false},
      // Longer than a read block and than a line read by masks, from before
      // the start of the third stretch of five on.
      {"a line of 3 MiB across a stretch's start",
       "h;i;j\r\n" + body.substr(0, wide) + "1;" + std::string(std::size_t{3} << 20, 'x') + ";\"u;v\"\r\n" +
           body.substr(wide),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("t", c.table);
    run::Shape got = run::readShape(dir.file("t"), false);
    run::Shape want = readWhole(c.table);
    EXPECT_EQ(got.error, 0);
    EXPECT_EQ(want.badLine + want.quotedSeparatorLine > 1000000, c.fault);
    EXPECT_EQ(got.lines, want.lines);
    EXPECT_EQ(got.headerFields, want.headerFields);
    EXPECT_EQ(got.badLine, want.badLine);
    EXPECT_EQ(got.badFields, want.badFields);
    EXPECT_EQ(got.quotedSeparatorLine, want.quotedSeparatorLine);
    EXPECT_EQ(got.lastLineEmpty, want.lastLineEmpty);
    EXPECT_EQ(got.header, want.header);
  }
}

}  // namespace
