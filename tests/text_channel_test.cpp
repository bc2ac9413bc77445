#include "runtime/text_channel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/statement_places.hpp"
#include "runtime/channel_writes.hpp"
#include "runtime/console_writer.hpp"
#include "runtime/line_batch.hpp"
#include "runtime/run_end.hpp"
#include "runtime/statement_check.hpp"
#include "support/fault_files.hpp"

namespace {

using platform::FileError;
using runtime::atEnd;
using runtime::closeChannels;
using runtime::openChannel;
using runtime::readLine;
using runtime::writeLine;
using testing_support::Call;
using testing_support::Fault;
using testing_support::FaultFiles;

// How an operation ended the run: the error number (0 when it returns) and
// the place the report names.
template <class Op>
runtime::RunEnded endOf(Op&& op) {
  // The exception is copied out, so number and place can be checked after the handler has ended.
  // Anything other than a RunEnded passes through.
  try {
    op();
  } catch (const runtime::RunEnded& end) { return end; }
  return {runtime::EndReason::normal, 0, 0};
}

// The error number an operation raises, or 0 when it returns.
template <class Op>
int errorOf(Op&& op) {
  return endOf(op).number;
}

class TextChannelTest : public ::testing::Test {
 protected:
  // A close that fails throws, but frees the channel it failed on. Calling it again until it
  // returns 0 therefore gets past every failure and comes to an end.
  void TearDown() override {
    // Channels are global: leave none open for the next test.
    while (errorOf([] { closeChannels({}); }) != 0) {}
  }

  // Every line the channel delivers until atEnd, read from `bytes` in pieces
  // of at most `chunk` bytes.
  std::vector<std::string> readAll(const std::string& bytes, std::size_t chunk) {
    // Takes channel 1 and the file "IN" and gives the channel back at the end, so it can be called
    // again and again within a test. The piece size stays in force for later reads of the same
    // service.
    files.files["IN"] = bytes;
    files.readInPieces({chunk});
    openChannel("I", 1, "IN");
    std::vector<std::string> lines;
    while (!atEnd(1)) lines.emplace_back(readLine(1));
    closeChannels({1});
    return lines;
  }

  // Made before the test's body runs, so its files are in place for the first open.
  FaultFiles files;
};

TEST_F(TextChannelTest, ReadingRules) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // 254 to 256 lie around the length of a 256-byte chunk; 32766 is the longest line a channel
  // delivers, one byte below what is refused as too long.
  const std::string s254(254, 'x'), s255(255, 'y'), s256(256, 'z'), sMax(32766, 'm');
  const std::vector<Case> cases = {
      {"CR LF ends lines", "a\r\nb\r\n", {"a", "b"}},
      {"a CR alone ends a line", "a\rb", {"a", "b"}},
      {"CR CR LF gives an empty line", "a\r\r\nb", {"a", "", "b"}},
      {"LF alone never ends a line", "a\nb\nc\n", {"a\nb\nc\n"}},
      {"LF CR stays inside the line", "a\n\rb\r\n", {"a\n\rb"}},
      {"LF CR at the start of a line", "\n\rq\r\n", {"\n\rq"}},
      {"a NUL between LF and CR lets the CR end the line", std::string("a\n\0\rb", 5), {"a\n", "b"}},
      {"last line without line end", "a\r\nlast", {"a", "last"}},
      {"CR as the last byte", "x\r", {"x"}},
      {"CR LF then byte 26", "a\r\n\x1a", {"a"}},
      {"byte 26 inside a line ends the data",
       "ab\x1a"
       "cd\r\n",
       {"ab"}},
      {"byte 26 right after a CR",
       "a\r\x1a"
       "b",
       {"a"}},
      {"CR LF CR LF: the last line is empty", "a\r\n\r\n", {"a", ""}},
      {"NULs vanish", std::string("a\0b\r\n\0\0\r\n", 9), {"ab", ""}},
      {"empty file", "", {}},
      {"only byte 26", "\x1a", {}},
      {"chunk boundary lengths", s254 + "\r\n" + s255 + "\r\n" + s256 + "\r\n", {s254, s255, s256}},
      {"the longest line", sMax + "\r\nz", {sMax, "z"}},
      {"the longest line with NULs dropped", sMax + std::string(5, '\0') + "\r\n", {sMax}},
  };
  for (const Case& c : cases) {
    // The lines must not depend on how the bytes arrive. Pieces of 1 put every CR and its LF into
    // separate reads, 2 and 3 shift the cut through the text, and 1 << 20 is larger than any file
    // here.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{512}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", read in pieces of " + std::to_string(chunk));
      EXPECT_EQ(readAll(c.bytes, chunk), c.lines);
    }
  }
}

TEST_F(TextChannelTest, LineEndsAcrossTheReadAheadBlock) {
  // The file arrives a whole block at a time; each case puts its bytes
  // across the end of the first block. guards: this test once put its CR at
  // 128 KiB, the block's old size, and crossed no block once they grew.
  struct Case {
    const char* name;
    std::string before, after;  // the last bytes of the first block, the first of the next
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"CR | LF: one line end", "x\r", "\nend", {"x", "end"}},
      {"LF | CR: the CR is a byte of the line", "x\n", "\ry\r\n", {"x\n\ry"}},
      {"CR | CR LF: an empty line between", "x\r", "\r\nend", {"x", "", "end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The filler has to end exactly here, so that `before` takes the last bytes of the first block
    // and `after` opens the second.
    const std::size_t filled = runtime::kReadBlock - c.before.size();
    std::vector<std::string> lines;
    std::string bytes;
    // A filler line takes 99 + 2 bytes. The further 2 keep room for the CR LF of the closing line,
    // so the subtraction below the loop cannot go under zero.
    while (bytes.size() + 101 + 2 <= filled) {
      lines.push_back(std::string(99, 'a'));
      bytes += lines.back() + "\r\n";
    }
    // Takes up what is left, between 0 and 100 bytes: with 50 bytes to go it is 48 long, and its
    // CR LF fills the rest.
    lines.push_back(std::string(filled - bytes.size() - 2, 'b'));
    bytes += lines.back() + "\r\n" + c.before + c.after;
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    // The log runs on over the cases; this marks where the reads of the present one begin.
    const std::size_t from = files.log().size();
    // Pieces of twice the block never cut a read short, so the block size alone decides where the
    // first read ends.
    const std::vector<std::string> got = readAll(bytes, 2 * runtime::kReadBlock);
    // The lines from the one before the case's on, then all of them.
    const std::size_t shown = std::min(got.size(), c.lines.size() + 1);
    // Comparing the tail first keeps a failure's message to a few lines. The tail is the closing
    // filler line and the case's own; `shown` is capped so that a result with too few lines is not
    // read from before its beginning.
    EXPECT_EQ(std::vector<std::string>(got.end() - static_cast<std::ptrdiff_t>(shown), got.end()),
              std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(c.lines.size() + 1), lines.end()));
    // Compared as a plain truth value, since printing both lists would bury the message under
    // thousands of filler lines.
    EXPECT_TRUE(got == lines) << got.size() << " lines, not " << lines.size();
    auto read = std::find_if(files.log().begin() + static_cast<std::ptrdiff_t>(from), files.log().end(),
                             [](const testing_support::LoggedCall& call) { return call.call == Call::read; });
    // Stops the test here if nothing was read, as the next line looks into the entry found.
    ASSERT_NE(read, files.log().end());
    EXPECT_EQ(read->size, runtime::kReadBlock) << "the first block ends elsewhere";
  }
}

// A line of NULs read block after block may never end: a break or an end
// request waiting ends the run between its blocks, at the read's statement;
// every other request waits for the next statement check.
TEST_F(TextChannelTest, ABreakEndsALineReadOverManyBlocks) {
  using namespace platform;
  struct Case {
    const char* name;
    int latched;
    runtime::EndReason reason;
    int left;  // the requests still latched afterwards
  };
  const Case cases[] = {
      {"the break key", kBreakRequest | kPauseRequest, runtime::EndReason::breakKey, kPauseRequest},
      {"an end asked for from outside", kEndRequest | kWindowRequest, runtime::EndReason::endRequest, kWindowRequest},
      {"both", kEndRequest | kBreakRequest, runtime::EndReason::endRequest, 0},
      {"no break", kPauseRequest | kEchoRequest | kWindowRequest | kContinueRequest, runtime::EndReason::normal,
       kPauseRequest | kEchoRequest | kWindowRequest | kContinueRequest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.files["IN"] = "x" + std::string(3 * runtime::kReadBlock, '\0') + "y\r\n";
    openChannel("I", 1, "IN");
    runtime::gPlace = 0x1234;
    latchKeyRequests(c.latched);
    std::string line;
    const runtime::RunEnded end = endOf([&] { line = readLine(1); });
    EXPECT_EQ(end.reason, c.reason);
    EXPECT_EQ(takeKeyRequests(), c.left);
    if (c.reason == runtime::EndReason::normal) {
      EXPECT_EQ(line, "xy");
    } else {
      EXPECT_EQ(end.place, 0x1234);
    }
    closeChannels({1});
  }
}

TEST_F(TextChannelTest, LinesTooLongOrPastTheEndAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    int error;
  };
  const std::vector<Case> cases = {
      {"32,767 bytes", std::string(32767, 'a') + "\r\n", 5},
      {"32,767 bytes without line end", std::string(32767, 'a'), 5},
      {"32,767 bytes made of LF CR pairs",
       [] {
         // Two bytes at a time end at 32,768. A CR right after an LF does not end a line, so all
         // of it is one line and too long.
         std::string s;
         while (s.size() < 32767) s += "\n\r";
         return s;
       }(),
       5},
      {"an empty file", "", 62},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.files["IN"] = c.bytes;
    openChannel("I", 1, "IN");
    EXPECT_EQ(errorOf([] { readLine(1); }), c.error);
    // Frees number 1 for the next case, whose open would end with 55 on an open channel.
    closeChannels({1});
  }
  files.files["IN"] = "one\r\n";
  openChannel("I", 1, "IN");
  EXPECT_EQ(readLine(1), "one");
  EXPECT_TRUE(atEnd(1));
  EXPECT_EQ(errorOf([] { readLine(1); }), 62) << "reading past the end";
}

TEST_F(TextChannelTest, WritingRules) {
  // Much longer than the 14 bytes written below, so old bytes left behind the new text would show.
  files.files["OLD"] = std::string(5000, 'o');
  openChannel("O", 2, "OLD");
  writeLine(2, "new");
  writeLine(2, "");
  writeLine(2, "a\rb\nc");
  // Three short lines stay in the channel's buffer, so the file is still as it was.
  EXPECT_EQ(files.files["OLD"].size(), 5000u) << "old contents stay until the first transfer";
  closeChannels({2});
  EXPECT_EQ(files.files["OLD"], "new\r\n\r\na\rb\nc\r\n") << "an existing longer file is truncated";

  // The mode letter counts in lower case too. Without a line there is nothing to transfer, yet the
  // close still has to cut the file.
  files.files["EMPTIED"] = "old line\r\n";
  openChannel("o", 3, "EMPTIED");
  closeChannels({});
  EXPECT_EQ(files.files["EMPTIED"], "") << "opened and closed without a line";

  openChannel("O", 5, "NEW");
  // The count covers the whole test: the two opens above found their files and made no create.
  EXPECT_EQ(files.count(Call::create), 1u) << "a missing file is created";
  std::string big(300000, 'q');
  writeLine(5, big);
  writeLine(5, "tail");
  closeChannels({5});
  EXPECT_EQ(files.files["NEW"], big + "\r\ntail\r\n") << "lines larger than the buffer";
  EXPECT_EQ(files.openCount(), 0u);
}

TEST_F(TextChannelTest, OpenAndUseChecks) {
  files.files["IN"] = "x\r\n";
  struct Case {
    const char* name;
    // A plain function pointer is enough because the cases' lambdas capture nothing.
    void (*op)();
    int error;
  };
  const std::vector<Case> cases = {
      {"empty mode", [] { openChannel("", 1, "IN"); }, 54},
      {"unknown mode letter", [] { openChannel("R", 1, "IN"); }, 54},
      {"empty name", [] { openChannel("I", 1, ""); }, 52},
      {"wildcard in the name", [] { openChannel("I", 1, "IN*"); }, 64},
      {"colon not after a drive letter", [] { openChannel("I", 1, "AB:C"); }, 64},
      {"semicolon in the name", [] { openChannel("O", 1, "A;B"); }, 64},
      {"control byte in the name", [] { openChannel("O", 1, "A\tB"); }, 64},
      {"channel 0", [] { openChannel("I", 0, "IN"); }, 52},
      {"channel 256", [] { openChannel("I", 256, "IN"); }, 52},
      {"a missing file", [] { openChannel("I", 1, "NONE"); }, 53},
      {"atEnd on a closed channel", [] { atEnd(7); }, 52},
      {"readLine on a closed channel", [] { readLine(7); }, 52},
      {"writeLine on a closed channel", [] { writeLine(7, "x"); }, 52},
      {"writeLine on channel 300", [] { writeLine(300, "x"); }, 52},
      {"closing channels never opened",
       [] {
         closeChannels({1, 9, 300});
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf(c.op), c.error);
  }

  // Channel 1 must still be free after all the refused opens above. From here on the order
  // matters: channel 1 stays open for reading and channel 2 for writing while the checks run
  // against them.
  openChannel("i", 1, "IN");
  EXPECT_EQ(errorOf([] { openChannel("I", 1, "IN"); }), 55) << "the channel is open";
  EXPECT_EQ(errorOf([] { writeLine(1, "x"); }), 54) << "writing a reading channel";
  openChannel("O", 2, "OUT");
  EXPECT_EQ(errorOf([] { openChannel("O", 3, "OUT"); }), 55) << "the file is open for writing elsewhere";
  // That channel 3 opens here also shows that the refused open before it did not keep the number.
  EXPECT_EQ(errorOf([] { openChannel("I", 3, "OUT"); }), 0) << "reading a file open for writing is allowed";
  EXPECT_EQ(errorOf([] { atEnd(2); }), 54) << "end test on a writing channel";
  // A writing channel answers 54 to the end test but 62 to a read; the two are not
  // interchangeable.
  EXPECT_EQ(errorOf([] { readLine(2); }), 62) << "reading a writing channel";
}

TEST_F(TextChannelTest, FileServiceFailuresBecomeErrorNumbers) {
  struct Case {
    const char* name;
    // The fields left out keep their defaults, so the fault hits every call of its kind on any
    // file.
    Fault fault;
    const char* mode;
    int error;
  };
  const std::vector<Case> cases = {
      {"read: a directory on the path is missing", {Call::openRead, FileError::pathNotFound}, "I", 76},
      {"read: access denied", {Call::openRead, FileError::accessDenied}, "I", 75},
      {"read: a directory", {Call::openRead, FileError::isDirectory}, "I", 75},
      {"read: a sharing violation", {Call::openRead, FileError::sharing}, "I", 70},
      {"read: no free handle", {Call::openRead, FileError::noHandles}, "I", 53},
      {"read: any other cause", {Call::openRead, FileError::other}, "I", 53},
      {"write: access denied", {Call::openWrite, FileError::accessDenied}, "O", 75},
      {"write: read-only file system", {Call::openWrite, FileError::readOnly}, "O", 70},
      {"write: no free handle", {Call::openWrite, FileError::noHandles}, "O", 67},
      {"write: path not found", {Call::openWrite, FileError::pathNotFound}, "O", 76},
      {"write: any other cause", {Call::openWrite, FileError::other}, "O", 75},
  };
  // The same cause can give different numbers by direction: no free handle is 53 when reading and
  // 67 when writing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes the fixture's place as the file service when made, so the open below goes to it.
    FaultFiles fresh;
    fresh.files["F"] = "x\r\n";
    fresh.fail(c.fault);
    EXPECT_EQ(errorOf([&] { openChannel(c.mode, 1, "F"); }), c.error);
    EXPECT_EQ(fresh.openCount(), 0u);
  }
  // The service of the last case is gone; the creates below need the fixture's files again.
  platform::setFileService(&files);

  struct CreateCase {
    FileError error;
    int number;
  };
  // A create that finds no directory to make the name in is a path not found.
  for (CreateCase c :
       {CreateCase{FileError::diskFull, 67}, CreateCase{FileError::accessDenied, 75},
        CreateCase{FileError::readOnly, 70}, CreateCase{FileError::other, 75}, CreateCase{FileError::notFound, 76}}) {
    SCOPED_TRACE("create: error " + std::to_string(c.number));
    // A call fails with the first fault that hits it, so without this every case would meet the
    // full disk of the first one and give 67.
    files.clearFaults();
    files.fail({Call::create, c.error});
    EXPECT_EQ(errorOf([] { openChannel("O", 2, "MISSING"); }), c.number);
  }
}

TEST_F(TextChannelTest, TransferFailuresFreeTheChannelFirst) {
  // A full disk: the write comes up short at the first transfer (the close).
  files.fail({Call::write, FileError::none, "", 0, 0, 4});
  // "abcdef" and its CR LF make 8 bytes, of which 4 fit. The service names no error, and the short
  // count alone is taken as a full disk, 61.
  openChannel("O", 3, "OUT");
  writeLine(3, "abcdef");
  EXPECT_EQ(errorOf([] { closeChannels({}); }), 61);
  EXPECT_EQ(files.openCount(), 0u);
  EXPECT_EQ(errorOf([] { closeChannels({}); }), 0) << "the failed channel is gone";
  EXPECT_EQ(errorOf([] { openChannel("O", 3, "OUT"); }), 0) << "its number is free again";
  // The fault is still in force, but no line was written since the open, so this close goes
  // through.
  closeChannels({3});
  files.clearFaults();

  struct Case {
    const char* name;
    Fault fault;
    int error;
  };
  const std::vector<Case> cases = {
      {"a failing write", {Call::write, FileError::io}, 57},
      {"a write denied", {Call::write, FileError::other}, 75},
      {"a disk full on write", {Call::write, FileError::diskFull}, 61},
      {"a failing truncation", {Call::truncate, FileError::accessDenied}, 75},
      {"a failing close", {Call::close, FileError::io}, 57},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultFiles fresh;
    openChannel("O", 2, "OUT");
    writeLine(2, "line");
    // Set once the line is waiting in the buffer; the open and the store have gone through, and
    // the close is what meets the fault.
    fresh.fail(c.fault);
    EXPECT_EQ(errorOf([] { closeChannels({2}); }), c.error);
    EXPECT_EQ(fresh.openCount(), 0u);
    // 52 is the number for a closed channel, so the failed close did not leave it half open.
    EXPECT_EQ(errorOf([] { writeLine(2, "x"); }), 52) << "the channel was freed";
  }
  platform::setFileService(&files);

  files.files["IN"] = std::string(1000, 'r');
  files.readInPieces({100});
  // Reads of 100 bytes end at 100, 200 and 300; the fourth starts at the mark and fails. No line
  // end has come by then, and the 300 bytes are not delivered as a line.
  files.fail({Call::read, FileError::io, "", 0, 0, 300});
  openChannel("I", 1, "IN");
  EXPECT_EQ(errorOf([] { readLine(1); }), 57) << "a read error in the middle of a line";
}

TEST_F(TextChannelTest, AFailedWriteShowsAsIfMadeWhereItsBytesWereHandedOver) {
  // The file service may still be writing a block while the program goes on;
  // its failure is raised before anything else can be seen: a line stored
  // for another file, console output, the end of the run.
  const std::string line(100, 'x');
  const struct {
    const char* name;
    void (*next)();  // what the program does after the failed write was handed over
  } cases[] = {
      {"a line for another file", [] { writeLine(3, "log"); }},
      {"console output", [] { runtime::printText("shown", true); }},
      {"opening a file", [] { openChannel("O", 4, "OTHER"); }},
      {"closing the files", [] { closeChannels({}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultFiles fresh;
    openChannel("O", 2, "OUT");
    openChannel("O", 3, "LOG");
    fresh.fail({Call::write, FileError::diskFull});
    runtime::statementCheck(driver::kDataWrite);
    int handedOver = 0;
    while (fresh.count(Call::write) == 0) {
      ASSERT_EQ(errorOf([&] { writeLine(2, line); }), 0) << "a handed-over write fails later";
      ++handedOver;
    }
    runtime::statementCheck(driver::kDataLogEmpty);
    const runtime::RunEnded ended = endOf(c.next);
    EXPECT_EQ(ended.number, 61);
    EXPECT_EQ(ended.place, driver::kDataWrite) << "reported where the bytes were handed over";
    EXPECT_EQ(runtime::gPlace, driver::kDataLogEmpty) << "the statement now running stays the current place";
    fresh.clearFaults();
    EXPECT_EQ(errorOf([] { closeChannels({}); }), 0);
    EXPECT_EQ(fresh.files["LOG"], "") << "nothing reached the other file after the failure";
    EXPECT_FALSE(fresh.files.contains("OTHER"));
    EXPECT_EQ(fresh.openCount(), 0u);
    EXPECT_GT(handedOver, 1000);
  }
  platform::setFileService(&files);

  // Lines stored for an earlier statement (commitLinesAt): the block they make
  // due fails at that statement, and the current place is left alone.
  {
    FaultFiles fresh;
    fresh.fail({Call::write, FileError::diskFull, "", 0, 0, 100});
    openChannel("O", 2, "OUT");
    runtime::statementCheck(driver::kDataWalk);
    char* room = runtime::lineRoom(2);
    std::fill_n(room, 600, 'y');
    runtime::commitLinesAt(2, 600, driver::kDataWrite);
    EXPECT_EQ(runtime::gPlace, driver::kDataWalk);
    runtime::statementCheck(driver::kDataNext);
    const runtime::RunEnded ended = endOf([] { runtime::settleTransfers(); });
    EXPECT_EQ(ended.number, 61);
    EXPECT_EQ(ended.place, driver::kDataWrite) << "reported at the statement whose store made the block due";
    EXPECT_EQ(fresh.openCount(), 0u);
  }
  platform::setFileService(&files);

  // The channel's own next transfer finds the failure too.
  files.fail({Call::write, FileError::io});
  openChannel("O", 2, "OUT");
  int error = 0;
  for (int i = 0; i < 200000 && error == 0; ++i) error = errorOf([&] { writeLine(2, line); });
  EXPECT_EQ(error, 57);
  EXPECT_EQ(files.count(Call::write), 1u) << "nothing is written after the failed block";
}

TEST_F(TextChannelTest, ALineBuiltInPlaceOutlastsASettle) {
  // Guards a fault really found: a request taken between a line's build in
  // place and its store settled the transfers, which moved the buffer's
  // bytes and made the store take stale ones.
  const struct {
    const char* name;
    std::size_t before;  // bytes of lines stored before the line built in place
    std::size_t line;    // the line's size
    int settles;         // settles between its build and its store
  } cases[] = {
      {"no block due yet", 300, 100, 1},
      {"blocks due before it", 5000, 700, 1},
      {"two settles", 70000, 9000, 2},
      {"a long line past the transfer mark", 512 * 1024 - 2000, 30000, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultFiles fresh;
    openChannel("O", 3, "OUT");
    std::string expected;
    for (std::size_t stored = 0; stored < c.before;) {
      const std::string line(std::min<std::size_t>(997, c.before - stored), static_cast<char>('a' + stored % 26));
      writeLine(3, line);
      expected += line + "\r\n";
      stored += line.size();
    }
    std::string built(c.line, 'L');
    for (std::size_t i = 0; i < built.size(); i += 513) built[i] = static_cast<char>('0' + i % 10);
    std::copy(built.begin(), built.end(), runtime::lineRoom(3));
    for (int i = 0; i < c.settles; ++i) runtime::settleTransfers();
    runtime::commitLine(3, built.size());
    writeLine(3, "after");
    expected += built + "\r\nafter\r\n";
    closeChannels({});
    EXPECT_EQ(fresh.files["OUT"], expected);
  }
  platform::setFileService(&files);
}

TEST_F(TextChannelTest, ABlockIsReadOnlyWhenTheLinesNeedIt) {
  // What a pipe or a terminal gives is taken no earlier than a line needs it.
  std::string table;
  // 468,890 bytes in all, more than seven pieces of 64 KiB, so a channel that read ahead too early
  // would show in the count.
  for (int i = 0; i < 40000; ++i) table += "line;" + std::to_string(i) + "\r\n";
  files.files["IN"] = table;
  files.readInPieces({64 * 1024});
  openChannel("I", 1, "IN");
  EXPECT_EQ(files.count(Call::read), 0u) << "opening reads nothing";
  EXPECT_EQ(readLine(1), "line;0");
  EXPECT_EQ(files.count(Call::read), 1u);
  // Starts with the line already read, "line;0" and its CR LF. No line takes more than 12 bytes,
  // so stopping 20 short of 64 KiB keeps the last one read inside the first piece.
  std::size_t taken = 6 + 2;
  while (taken + 20 < 64 * 1024) taken += readLine(1).size() + 2;
  EXPECT_EQ(files.count(Call::read), 1u) << "the first block still holds the lines";
}

TEST_F(TextChannelTest, ABlockStillReadElsewhereIsNotReadIntoAgain) {
  // Readers on other threads (the data pass's workers) may still read a
  // block the channel has left: the blocks after it go into a third buffer
  // while they are at it, and the channel waits for them only where that
  // one is still read too. Every line comes as it would without them.
  std::string table;
  std::vector<std::string> expected;
  for (int i = 0; i < 6000; ++i) {
    expected.push_back("row;" + std::to_string(i));
    table += expected.back() + "\r\n";
  }
  files.files["IN"] = table;
  files.readInPieces({4096});
  struct Held {
    std::uint64_t block = ~std::uint64_t{0};
    bool released = false;
    std::vector<std::uint64_t> waitedFor;
  } held;
  const runtime::BlockReaders readers{&held, [](void* context, std::uint64_t block, bool wait) {
                                        auto& h = *static_cast<Held*>(context);
                                        if (wait) {
                                          h.waitedFor.push_back(block);
                                          h.released = true;
                                        }
                                        return block != h.block || h.released;
                                      }};
  openChannel("I", 1, "IN");
  runtime::shareBlocks(1, &readers);
  std::vector<std::string> lines;
  auto readUpTo = [&](std::uint64_t block) {
    while (!atEnd(1) && runtime::bufferedBytes(1).block < block) lines.emplace_back(readLine(1));
  };
  readUpTo(2);
  const runtime::BufferedBytes first = runtime::bufferedBytes(1);
  const std::string firstBytes(first.buffer, first.end);
  held.block = first.block;
  readUpTo(first.block + 4);
  EXPECT_EQ(std::string(first.buffer, first.end), firstBytes) << "the block held was read into";
  EXPECT_TRUE(held.waitedFor.empty()) << "nothing waited while the third buffer was free";
  // Another block held while the first still is: its readers are waited for.
  const std::uint64_t second = runtime::bufferedBytes(1).block;
  held.block = second;
  readUpTo(second + 2);
  EXPECT_EQ(held.waitedFor, std::vector<std::uint64_t>{first.block});
  runtime::shareBlocks(1, nullptr);
  readUpTo(~std::uint64_t{0});
  EXPECT_EQ(lines, expected);
  closeChannels({1});
}

}  // namespace
