#include "driver/run_state.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "ahead/ahead.hpp"
#include "ahead/data_ahead.hpp"
#include "ahead/survey_ahead.hpp"
#include "driver/statement_places.hpp"
#include "fields/field_walker.hpp"
#include "runtime/byte_scan.hpp"
#include "runtime/channel_offsets.hpp"
#include "runtime/channel_writes.hpp"
#include "runtime/console_writer.hpp"
#include "runtime/error_numbers.hpp"
#include "runtime/line_batch.hpp"
#include "runtime/report_words.hpp"
#include "runtime/run_end.hpp"
#include "runtime/run_start.hpp"
#include "runtime/statement_check.hpp"
#include "runtime/system_texts.hpp"
#include "runtime/text_channel.hpp"

namespace driver {

RunState gRun;
FixedSettings gSettings;
std::string gCommandLine;

namespace {

using runtime::printText;
using runtime::printValue;
using runtime::statementCheck;

std::string gOutputLine;  // the rebuilt header

// The survey's chunk: the most bytes of lines counted at once, by the
// program's thread or by a worker.
constexpr std::size_t kSurveyChunk = std::size_t{64} * 1024;
// The survey's chunk where a worker reads it from the file itself.
constexpr std::size_t kSurveyReadChunk = std::size_t{128} * 1024;
constexpr std::size_t kDataBatch = 256;
// The data pass's chunk: the bytes of lines a worker rebuilds at once.
constexpr std::size_t kDataChunk = std::size_t{32} * 1024;

// Data lines are rebuilt straight into the output channel's buffer.
static_assert(runtime::kLineRoom >= fields::kRebuildRoom);

float counterValue(std::int64_t count) { return static_cast<float>(count); }

// Texts joined into one text value, which holds at most 32,767 bytes: a
// longer join raises 5 (only a column name of about that length can make
// one).
std::string joined(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  if (size > fields::kMaxTextLength) runtime::raiseError(runtime::kIllegalFunctionCall);
  std::string text;
  text.reserve(size);
  for (std::string_view part : parts) text += part;
  return text;
}

// Prints the column name between two texts of the program's as one item and
// a line end; on the screen the name is drawn as the user's own text.
void printWithName(std::string_view before, std::string_view after) {
  const std::string text = joined({before, gRun.columnName, after});
  const std::size_t nameEnd = before.size() + gRun.columnName.size();
  runtime::printUserText(text, runtime::UserSpan{before.size(), nameEnd}, true);
}

// The survey's count: every line counted, until the end of the data. Its
// counts are computed ahead on worker threads where the process may use more
// than one processor; the workers end with this step, before the channel is
// closed, on every way out of it.
void surveyLines() {
  const std::uint64_t bytes = runtime::bytesLeft(kInputChannel);
  ahead::SurveyAhead survey(ahead::workersWorthStarting(bytes), ahead::surveyWorkersWorthStarting(bytes),
                            gSettings.separator, kSurveyChunk, kSurveyReadChunk);
  for (;;) {
    statementCheck(kSurveyTest);
    if (survey.atEnd(kInputChannel)) break;
    statementCheck(kSurveyRead);
    // The lines that lie whole in the channel's buffer are counted a chunk of
    // at most kSurveyChunk bytes at a time. Nothing is printed or written
    // between them, so the checks made once a chunk see a request at the
    // same point of the output, a few microseconds later at most.
    runtime::LineTally block = survey.countLines(kInputChannel);
    if (block.lines == 0) {
      // A line the block leaves to the reader: across a read, with a NUL or
      // a byte 26 in it, or too long.
      std::string_view line = runtime::readLine(kInputChannel);
      statementCheck(kSurveyCount);
      // Every separator counts, also one between quote characters.
      auto separators =
          static_cast<std::int64_t>(runtime::countByte(line.data(), line.data() + line.size(), gSettings.separator));
      block = {1, separators, separators};
    }
    statementCheck(kSurveyMax);
    if (block.most > gRun.maxSeparators) gRun.maxSeparators = block.most;
    statementCheck(kSurveyMin);
    if (block.fewest < gRun.minSeparators) gRun.minSeparators = block.fewest;
    statementCheck(kSurveyLines);
    gRun.lineCount += block.lines;
  }
}

// The header: the first of the lines the survey counted. An input the
// survey found empty has none, whatever it holds by the time it is opened
// again (a FIFO's writer may have come since): its header read is past the
// end, as on an empty file, and the data pass never counts below zero.
std::string readHeader() {
  if (gRun.lineCount == 0) runtime::raiseError(runtime::kInputPastEnd);
  return std::string(runtime::readLine(kInputChannel));
}

// Lines rebuilt at the output's lineRoom, each with its CR LF, waiting for
// the data pass's one store.
struct Rebuilt {
  std::size_t lines = 0;  // none: not found this way
  std::size_t bytes = 0;
  // A line taken by itself: its write is a statement of its own, checked
  // before the store. A run's lines are stored as each line's write would
  // have stored it, at the write's statement but with no check there.
  bool single = false;
};

// The step every line of the data pass ends in: the lines rebuilt at the
// output's lineRoom are stored at the write's statement and counted, and
// the next statement is checked. Nothing between a rebuild and its store
// makes a statement check but a single line's own, at its write, which
// cannot move it: nothing settled or shown moves a write buffer's bytes
// (runtime/channel_writes.hpp). A request that comes during a run is taken
// right after it, as if it had come after the run's last line.
void storeRebuilt(const Rebuilt& rebuilt, std::int64_t& lineNumber) {
  if (rebuilt.single) statementCheck(kDataWrite);
  runtime::commitLinesAt(kOutputChannel, rebuilt.bytes, kDataWrite);
  lineNumber += static_cast<std::int64_t>(rebuilt.lines);
  statementCheck(kDataNext);
}

// The next lines as the workers rebuilt them ahead, a run of at most `left`;
// none when the next line is the line reader's, which is then read at the
// read's statement.
Rebuilt runAhead(ahead::DataAhead& rebuiltAhead, std::uint64_t left) {
  statementCheck(kDataWalk);
  const fields::BatchRebuilt run = rebuiltAhead.buildRun(kInputChannel, kOutputChannel, left);
  if (run.lines > 0) return {run.lines, run.bytes};
  statementCheck(kDataRead);
  return {};
}

// The next lines of the batch taken from the input's buffer, a new batch of
// at most `left` once the last is walked: a run walked one line after the
// other where the output's next line would be built, which a request stops
// before its next line. A batch holds at most kDataBatch lines and
// kBatchBytes bytes, which the walk classifies at once.
Rebuilt runOfBatch(fields::DataWalk& walk, std::string_view* batch, std::uint64_t left) {
  if (walk.linesLeft() == 0) {
    const auto most = std::min<std::uint64_t>(kDataBatch, left);
    walk.prepareBatch(batch, runtime::takeLines(kInputChannel, batch, most, fields::kBatchBytes));
    if (walk.linesLeft() == 0) return {};
  }
  statementCheck(kDataWalk);
  const fields::BatchRebuilt run = walk.walkRun(runtime::lineRoom(kOutputChannel), runtime::lineBudget(kOutputChannel));
  return {run.lines, run.bytes};
}

// One line: the batch's next, which its run left, or one read by itself.
Rebuilt oneLine(fields::DataWalk& walk) {
  const bool batched = walk.linesLeft() > 0;
  std::string_view line = batched ? std::string_view() : runtime::readLine(kInputChannel);
  statementCheck(kDataWalk);
  char* room = runtime::lineRoom(kOutputChannel);
  const std::size_t size = batched ? walk.walkNext(room) : walk.walkLine(line, room);
  room[size] = runtime::kCR;
  room[size + 1] = runtime::kLF;
  return {1, size + 2, true};
}

// The data pass's lines: every data line read, rebuilt and written, by one
// road. Where the process may use more than one processor, the lines are
// rebuilt ahead on worker threads, and a run of them is found there; else
// the lines lying whole in the input's buffer are taken a batch at a time,
// each exactly as readLine would deliver it, and walked in runs; a line
// neither gives goes by itself. Every one of them is stored and counted by
// storeRebuilt. The workers end with this step, before the input is closed,
// on every way out of it.
void rebuildDataLines(std::int64_t dataLines) {
  fields::DataWalk walk(gRun.columnIndex, runtime::kLinePadding, runtime::kLineHeadroom);
  ahead::DataAhead rebuiltAhead(ahead::workersWorthStarting(runtime::bytesLeft(kInputChannel)), kDataChunk,
                                gRun.columnIndex);
  std::array<std::string_view, kDataBatch> batch;
  for (std::int64_t lineNumber = 1;;) {
    statementCheck(kDataTest);
    if (lineNumber > dataLines) break;
    statementCheck(kDataRead);
    // No end test: the survey's count alone says how many lines follow.
    const auto left = static_cast<std::uint64_t>(dataLines - lineNumber + 1);
    Rebuilt found = rebuiltAhead.active() ? runAhead(rebuiltAhead, left) : runOfBatch(walk, batch.data(), left);
    if (found.lines == 0) found = oneLine(walk);
    storeRebuilt(found, lineNumber);
  }
}

// The run's outline: the steps below, one after the other.
void runDriver() {
  startUp();
  surveyPass();
  headerPass();
  dataPass();
}

}  // namespace

void startUp() {
  statementCheck(kStartClear);
  runtime::clearScreen();
  statementCheck(kStartBanner1);
  printText("VELDRAK - removes one named column from a semicolon-separated table", true);
  statementCheck(kStartBanner2);
  printText(std::string("Written by the VELDRAK developers, version ") + gSettings.version, true);
  statementCheck(kStartBanner3);
  printText("https://veldrak.example.org/", true);
  statementCheck(kStartSettings);  // the quote and separator are constants (FixedSettings)
  statementCheck(kStartName);
  std::string name = runtime::commandTail(gCommandLine);
  fields::lowerCase(name);
  name = std::string(fields::trimLeadingBlanks(fields::trimTrailingBlanks(name)));
  fields::lowerCase(name);
  gRun.columnName = name;
  statementCheck(kStartUsage);
  if (gRun.columnName.empty()) {
    printText("Syntax: VELDRAK column", true);
    printText("column is the column name.", true);
    runtime::stopRun();
  }
  statementCheck(kStartChecking);
  printText("Checking column '", false);
  printWithName("", "'.");
  statementCheck(kStartColumn);
  printWithName("Column: ", "");
}

void surveyPass() {
  statementCheck(kSurveyClose);
  runtime::closeChannels({kInputChannel});
  statementCheck(kSurveyOpen);
  runtime::openChannel("I", kInputChannel, kInputFile);
  statementCheck(kSurveyReset);
  gRun.maxSeparators = 0;
  gRun.lineCount = 0;
  gRun.minSeparators = 9999;
  statementCheck(kSurveyAnnounce);
  printText(joined({"The file '", kInputFile, "' is in checking..."}), true);
  surveyLines();
  statementCheck(kSurveyPrintMax);
  printText(runtime::kMaximumOf, false);
  printValue(counterValue(gRun.maxSeparators + 1), false);
  printText(runtime::kColumnsEnd, true);
  statementCheck(kSurveyPrintMin);
  printText(runtime::kMinimumOf, false);
  printValue(counterValue(gRun.minSeparators + 1), false);
  printText(runtime::kColumnsEnd, true);
  statementCheck(kSurveyPrintSum);
  printText(runtime::kSumOf, false);
  printValue(counterValue(gRun.lineCount), false);
  printText(runtime::kLinesEnd, true);
  statementCheck(kSurveyCloseAll);
  runtime::closeChannels({});
}

void headerPass() {
  statementCheck(kHeaderOpenInput);
  runtime::openChannel("I", kInputChannel, kInputFile);
  statementCheck(kHeaderOpenLog);
  runtime::openChannel("O", kLogChannel, kLogFile);
  statementCheck(kHeaderOpenOutput);
  runtime::openChannel("O", kOutputChannel, kOutputFile);
  statementCheck(kHeaderRead);
  const std::string header = readHeader();
  statementCheck(kHeaderTitle);
  runtime::openChannel("O", kTitleChannel, kTitleFile);
  runtime::writeLine(kTitleChannel, header);
  runtime::closeChannels({kTitleChannel});
  statementCheck(kHeaderReset);
  gRun.columnFound = false;
  statementCheck(kHeaderWalk);
  auto matchName = [](std::int64_t index, std::string_view field) {
    statementCheck(kHeaderMatch);
    if (!fields::equalsLowerCased(field, gRun.columnName)) return true;
    printText("Sorting by column", false);
    printValue(counterValue(index), true);
    gRun.columnFound = true;
    gRun.columnIndex = index;
    return false;
  };
  std::string_view reduced = fields::rebuildLine(header, matchName, gOutputLine);
  statementCheck(kHeaderWrite);
  runtime::writeLine(kOutputChannel, reduced);
  statementCheck(kHeaderLogSearch);
  const std::string_view quote(&gSettings.quote, 1);
  runtime::writeLine(kLogChannel, joined({"Searching for column ", quote, gRun.columnName, quote, "."}));
  statementCheck(kHeaderLogEmpty);
  runtime::writeLine(kLogChannel, "");
}

void dataPass() {
  statementCheck(kDataCount);
  const std::int64_t dataLines = gRun.lineCount - 1;
  rebuildDataLines(dataLines);
  statementCheck(kDataLogEmpty);
  runtime::writeLine(kLogChannel, "");
  statementCheck(kDataLogTime);
  const std::string date = runtime::dateText();
  const std::string stamp = joined({date, " ", runtime::timeText()});
  runtime::writeLine(kLogChannel, stamp);
  statementCheck(kDataNotFound);
  if (!gRun.columnFound) {
    printWithName(runtime::kNotFoundBefore, runtime::kNotFoundAfter);
    runtime::stopRun();
  }
  statementCheck(kDataIdentified);
  printText("Column identified as column", false);
  printValue(counterValue(gRun.columnIndex), false);
  printText(" (last found string)", true);
  statementCheck(kDataKilled);
  printText(runtime::kReadAndKilled, false);
  printValue(counterValue(dataLines), false);
  printText(runtime::kLinesEnd, true);
  statementCheck(kDataCloseAll);
  runtime::closeChannels({});
  statementCheck(kDataEnd);
  runtime::endRun();
}

int veldrakMain(int argc, char** argv) {
  runtime::settleProcess();
  gCommandLine = runtime::commandLineText(argc, argv);
  return runtime::runProgram(runDriver);
}

}  // namespace driver
