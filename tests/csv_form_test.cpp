// The spreadsheet form through the tool: decoding a ';' CSV table into the
// tool's form, encoding the tool's output back, and the bytes that carry a
// quoted field's separators, line breaks and quotes.
#include "run/csv_form.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using run::Carriers;
using run::CsvDecoder;
using run::CsvEncoder;
using run::CsvFault;
using run::LineEnd;

// In the case tables Q stands for a quote, _ for a blank, and S, C, L and D
// for the carriers of a ';', CR, LF and quote (the bytes 1 to 4).
std::string q(std::string s) {
  for (char& c : s) {
    switch (c) {
      case 'Q': c = '"'; break;
      case '_': c = ' '; break;
      case 'S': c = '\x01'; break;
      case 'C': c = '\x02'; break;
      case 'L': c = '\x03'; break;
      case 'D': c = '\x04'; break;
      default: break;
    }
  }
  return s;
}

struct Decoded {
  bool ok = false;
  std::string out;
  CsvFault fault;
  LineEnd headerEnd = LineEnd::crLf;
  std::string header;
};

// Decodes `table` in blocks cut at each of `cuts`.
Decoded decode(const std::string& table, const std::vector<std::size_t>& cuts = {}) {
  CsvDecoder decoder{Carriers{}};
  Decoded d;
  std::size_t from = 0;
  d.ok = true;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(table.size());
  for (std::size_t to : ends) {
    if (d.ok) d.ok = decoder.convert(std::string_view(table).substr(from, to - from), d.out);
    from = to;
  }
  if (d.ok) d.ok = decoder.finish(d.out);
  d.fault = decoder.fault();
  d.headerEnd = decoder.headerEnd();
  d.header = decoder.headerLine();
  return d;
}

struct DecodeCase {
  const char* name;
  std::string table;
  const char* toolForm;
};

const std::vector<DecodeCase> kDecodeCases = {
    {"plain CR LF rows", "a;b\r\n1;2\r\n", "a;b\r\n1;2\r\n"},
    {"LF rows get CR LF", "a;b\n1;2\n", "a;b\r\n1;2\r\n"},
    {"CR rows get CR LF", "a;b\r1;2\r", "a;b\r\n1;2\r\n"},
    {"mixed line ends", "a;b\r\n1;2\n3;4\r5;6", "a;b\r\n1;2\r\n3;4\r\n5;6"},
    {"quotes around fields go", "QaQ;QbQ\r\n", "a;b\r\n"},
    {"a ';' inside quotes", "Qx;yQ;z\r\n", "xSy;z\r\n"},
    {"an LF inside quotes", "Qx\nyQ;z\n", "xLy;z\r\n"},
    {"a CR LF inside quotes", "Qx\r\nyQ;z\r\n", "xCLy;z\r\n"},
    {"a doubled quote at the start", "QQQxQ;z\n", "Dx;z\r\n"},
    {"a doubled quote in the middle", "Qx QQyQQ zQ\n", "x DyD z\r\n"},
    {"a doubled quote at the end", "QxQQQ\n", "xD\r\n"},
    {"only a doubled quote", "QQQQ;QQ\n", "D;\r\n"},
    {"empty values", ";;\n;QQ;\n", ";;\r\n;;\r\n"},
    {"blanks around a quoted field", "a;__QbQ__;c\n", "a;__b;c\r\n"},
    {"blanks inside quotes stay for the tool to trim", "Q_b_Q;_c_\n", "_b_;_c_\r\n"},
    {"UTF-8 text", "Gr\xC3\xB6\xC3\x9F\x65;Q\xE2\x82\xAC;Q\n", "Gr\xC3\xB6\xC3\x9F\x65;\xE2\x82\xACS\r\n"},
    {"a last row without line end", "a;b\n1;Q2\nQ", "a;b\r\n1;2L"},
    {"a NUL is left out", std::string("a\0;b\n", 5), "a;b\r\n"},
    {"the byte 26 ends the data", "a;b\n1;2\n\x1aQ", "a;b\r\n1;2\r\n"},
};

TEST(CsvFormTest, DecodesIntoTheToolsForm) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    Decoded d = decode(q(c.table));
    ASSERT_TRUE(d.ok) << run::faultText(d.fault);
    EXPECT_EQ(d.out, q(c.toolForm));
  }
}

// A block may end anywhere: between CR and LF, between two quotes, inside
// blanks after a closing quote.
TEST(CsvFormTest, DecodesTheSameWhereverABlockEnds) {
  for (const DecodeCase& c : kDecodeCases) {
    std::string table = q(c.table);
    Decoded whole = decode(table);
    for (std::size_t cut = 0; cut <= table.size(); ++cut) {
      for (std::size_t second = cut; second <= table.size(); second += 3) {
        SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(cut) + ", " + std::to_string(second));
        Decoded split = decode(table, {cut, second});
        EXPECT_EQ(split.ok, whole.ok);
        EXPECT_EQ(split.out, whole.out);
        EXPECT_EQ(split.header, whole.header);
        EXPECT_EQ(split.headerEnd, whole.headerEnd);
      }
    }
  }
}

// Everything a decoding gives, for comparing two of them.
struct Everything {
  Decoded d;
  run::BytesSeen seen{};
  bool inQuotes = false;
  bool ended = false;
  bool operator==(const Everything& o) const {
    return d.ok == o.d.ok && d.out == o.d.out && d.fault.kind == o.d.fault.kind && d.fault.line == o.d.fault.line &&
           d.fault.field == o.d.fault.field && d.header == o.d.header && d.headerEnd == o.d.headerEnd &&
           seen == o.seen && inQuotes == o.inQuotes && ended == o.ended;
  }
};

Everything decodeAll(std::string_view table, std::size_t cut, bool wide) {
  run::csvWideDecoding = wide;
  CsvDecoder decoder{Carriers{}};
  Everything e;
  e.d.ok = decoder.convert(table.substr(0, cut), e.d.out) && decoder.convert(table.substr(cut), e.d.out);
  e.inQuotes = decoder.inQuotes();
  e.ended = decoder.ended();
  if (e.d.ok) e.d.ok = decoder.finish(e.d.out);
  e.d.fault = decoder.fault();
  e.d.headerEnd = decoder.headerEnd();
  e.d.header = decoder.headerLine();
  e.seen = decoder.seen();
  run::csvWideDecoding = true;
  return e;
}

// The decoding that takes 64 bytes at a time where it can against the one
// that goes byte by byte, over tables of every quoting turn with a byte of
// any meaning put in here and there, cut in two anywhere: the same bytes,
// faults, lines and fields.
TEST(CsvFormTest, TheWideDecodingGivesWhatTheByteByByteOneGives) {
  const char* values[] = {"plain",
                          "x",
                          "",
                          "Q;Q",
                          "Qa;bQ",
                          "Qline\nbreakQ",
                          "Qcr\r\nlfQ",
                          "Qcr\rQ",
                          "QQQsQ",
                          "QmQQdQ",
                          "QeQQQ",
                          "QQ",
                          "QQQQ",
                          "_QpadQ_",
                          "_x_",
                          "Gr\xC3\xB6",
                          "Q\r\nQ",
                          "Q\nQ",
                          "a longer value of text",
                          "Q;;\r;QQ\nQ",
                          "__",
                          "Qa\rQ"};
  const char* ends[] = {"\r\n", "\n", "\r"};
  const char strays[] = {'"', ';', '\r', '\n', ' ', '\x01', '\t', '\x7f', '\0', '\x1a', 'z'};
  std::mt19937 random(11);
  for (unsigned table = 0; table < 4000; ++table) {
    std::string t = "Id;Name;Price" + std::string(ends[table % 3]);
    const int rows = 2 + static_cast<int>(random() % 12);
    for (int r = 0; r < rows; ++r) {
      for (int f = 0; f < 3; ++f) {
        if (f > 0) t += ';';
        t += q(values[random() % (sizeof values / sizeof values[0])]);
      }
      // Mixed line ends in some tables.
      t += ends[table % 4 == 3 ? random() % 3 : table % 3U];
    }
    // In most tables a byte or two of any meaning somewhere.
    for (int k = static_cast<int>(random() % 3); k > 0; --k)
      t.insert(t.begin() + static_cast<long>(random() % t.size()), strays[random() % sizeof strays]);
    const std::size_t cut = random() % (t.size() + 1);
    SCOPED_TRACE("table " + std::to_string(table) + ", cut at " + std::to_string(cut));
    const Everything wide = decodeAll(t, cut, true);
    const Everything narrow = decodeAll(t, cut, false);
    ASSERT_TRUE(wide == narrow) << "wide: " << run::faultText(wide.d.fault)
                                << "\nnarrow: " << run::faultText(narrow.d.fault) << "\n"
                                << testing::PrintToString(t);
  }
}

// The quotes of a stretch tell where the next starts: counted 16 bytes at
// a time, in rounds of 255, and the rest one by one.
TEST(CsvFormTest, CountsTheQuotesOfAnyLength) {
  std::mt19937 random(3);
  for (std::size_t size :
       {0U, 1U, 15U, 16U, 17U, 255U * 16 - 1, 255U * 16, 255U * 16 + 1, 3U * 255 * 16 + 7, 100000U}) {
    for (int density : {0, 3, 100}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, " + std::to_string(density) + " % quotes");
      std::string text(size, 'a');
      for (char& c : text) {
        if (static_cast<int>(random() % 100) < density) c = '"';
      }
      EXPECT_EQ(run::countQuotes(text), static_cast<std::size_t>(std::count(text.begin(), text.end(), '"')));
    }
  }
}

TEST(CsvFormTest, RefusesWhatIsNotCsvNamingLineAndField) {
  struct Case {
    const char* name;
    const char* table;
    CsvFault::Kind kind;
    long long line;
    long long field;
  };
  const std::vector<Case> cases = {
      {"a quote inside an unquoted field", "a;b\nx;yQz\n", CsvFault::quoteInField, 2, 2},
      {"a quote after blanks of an unquoted field", "a;b_QcQ\n", CsvFault::quoteInField, 1, 2},
      {"text after a closing quote", "a;QbQc\n", CsvFault::textAfterQuote, 1, 2},
      {"text after blanks after a closing quote", "a;QbQ_c\n", CsvFault::textAfterQuote, 1, 2},
      {"a quote never closed", "a;b\n1;Q2\n3;4\n", CsvFault::quoteNotClosed, 2, 2},
      {"lines inside quotes are counted", "a;Qx\ny\r\nzQ;Qb\n", CsvFault::quoteNotClosed, 3, 3},
      {"a quote cut off by the byte 26", "a;Qb\x1aQ\n", CsvFault::quoteNotClosed, 1, 2},
      {"the line after a CR", "a\rQbQx\n", CsvFault::textAfterQuote, 2, 1},
      {"an LF in quotes after a field that ended in a CR", "a;Qx\rQ;Q\nyQz\n", CsvFault::textAfterQuote, 3, 3},
      {"a tab is no blank", "a;\tQbQ\n", CsvFault::quoteInField, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = decode(q(c.table));
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.fault.kind, c.kind);
    EXPECT_EQ(d.fault.line, c.line);
    EXPECT_EQ(d.fault.field, c.field);
  }
  EXPECT_EQ(run::faultText({CsvFault::quoteNotClosed, 7, 3}), "line 7, field 3: a quote that is never closed");
}

TEST(CsvFormTest, KeepsTheHeaderAndItsLineEnd) {
  struct Case {
    const char* table;
    LineEnd end;
    const char* header;
  };
  const std::vector<Case> cases = {
      {"QaQ;b\r\n1;2\n", LineEnd::crLf, "QaQ;b"},
      {"a;Qb\r\ncQ\n1;2\r\n", LineEnd::lf, "a;Qb\r\ncQ"},
      {"a;b\r1;2\r\n", LineEnd::cr, "a;b"},
      {"a;b", LineEnd::crLf, "a;b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(q(c.table));
    Decoded d = decode(q(c.table));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.headerEnd, c.end);
    EXPECT_EQ(d.header, q(c.header));
  }
}

TEST(CsvFormTest, EncodesTheToolsOutputBack) {
  struct Case {
    const char* toolOutput;
    LineEnd end;
    const char* csv;
  };
  const std::vector<Case> cases = {
      {"QaQ;QbQ\r\nQ1Q;Q2Q\r\n", LineEnd::crLf, "QaQ;QbQ\r\nQ1Q;Q2Q\r\n"},
      {"QaQ;QbQ\r\nQ1Q;Q2Q\r\n", LineEnd::lf, "QaQ;QbQ\nQ1Q;Q2Q\n"},
      {"QaQ;QbQ\r\nQ1Q;Q2Q\r\n", LineEnd::cr, "QaQ;QbQ\rQ1Q;Q2Q\r"},
      {"QxSyQ;QxCLyQ\r\n", LineEnd::lf, "Qx;yQ;Qx\r\nyQ\n"},
      {"QDxD yDQ;QQ\r\n", LineEnd::crLf, "QQQxQQ yQQQ;QQ\r\n"},
      {"\r\n\r\n", LineEnd::lf, "\n\n"},
      // Runs longer than the encoder takes at once, a tab the table holds
      // between them, turns at their ends.
      {"Qa tab\tand more than sixteenQ;QxDyQ\r\nQ0123456789abcdefSQ;Q0123456789abcdefD\r\n", LineEnd::lf,
       "Qa tab\tand more than sixteenQ;QxQQyQ\nQ0123456789abcdef;Q;Q0123456789abcdefQQ\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(q(c.toolOutput));
    std::string tool = q(c.toolOutput);
    // Byte by byte and at once: the encoding keeps no state between blocks.
    CsvEncoder encoder(Carriers{}, c.end);
    std::string out;
    for (char b : tool) ASSERT_TRUE(encoder.convert(std::string_view(&b, 1), out));
    EXPECT_EQ(out, q(c.csv));
    std::string whole;
    ASSERT_TRUE(encoder.convert(tool, whole));
    EXPECT_EQ(whole, q(c.csv));
  }
}

TEST(CsvFormTest, ChoosesCarriersTheTableDoesNotHold) {
  run::BytesSeen seen{};
  Carriers c;
  ASSERT_TRUE(run::chooseCarriers(seen, c));
  EXPECT_EQ(std::string({c.separator, c.cr, c.lf, c.quote}), "\x01\x02\x03\x04");
  EXPECT_TRUE(run::carriersFree(c, seen));
  seen[1] = seen[3] = true;
  EXPECT_FALSE(run::carriersFree(c, seen));
  ASSERT_TRUE(run::chooseCarriers(seen, c));
  EXPECT_EQ(std::string({c.separator, c.cr, c.lf, c.quote}), "\x02\x04\x05\x06");
  // Never a byte the tool or its command line gives a meaning, nor a letter.
  for (int b = 0; b < 256; ++b) seen[static_cast<std::size_t>(b)] = true;
  for (int b : {0, 9, 10, 13, 26, 32, 34, 59, 65, 97, 200}) seen[static_cast<std::size_t>(b)] = false;
  EXPECT_FALSE(run::chooseCarriers(seen, c));
  seen[9] = false;
  seen[127] = false;
  seen[31] = false;
  seen[30] = false;
  ASSERT_TRUE(run::chooseCarriers(seen, c));
  EXPECT_EQ(std::string({c.separator, c.cr, c.lf, c.quote}), "\x1e\x1f\x7f\t");
}

// The decoder notes a candidate carrier met, so that a table holding one is
// decoded again with others.
TEST(CsvFormTest, NotesTheCarriersATableHolds) {
  CsvDecoder decoder{Carriers{}};
  std::string out;
  ASSERT_TRUE(decoder.convert(q("a\x02;QbL\x1f\tQ\n"), out));
  EXPECT_TRUE(decoder.seen()[2]);
  EXPECT_TRUE(decoder.seen()[3]);
  EXPECT_TRUE(decoder.seen()[31]);
  EXPECT_TRUE(decoder.seen()[9]);
  EXPECT_FALSE(decoder.seen()[1]);
  EXPECT_FALSE(run::carriersFree(Carriers{}, decoder.seen()));
}

TEST(CsvFormTest, NamesAndTextsGoIntoTheCarriersAndBack) {
  Carriers c;
  EXPECT_EQ(run::carriedName(q("Price; net"), c), q("PriceS net"));
  EXPECT_EQ(run::carriedName(q("say QhiQ\r\nnow"), c), q("say DhiDCLnow"));
  EXPECT_EQ(run::restoredText(q("say DhiDCL;S"), c), q("say QhiQ\r\n;;"));
}

}  // namespace
