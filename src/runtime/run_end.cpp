#include "runtime/run_end.hpp"

#include <cstdio>
#include <new>

#include "platform/key_prompt.hpp"
#include "platform/keyboard.hpp"
#include "platform/process.hpp"
#include "platform/signals.hpp"
#include "runtime/channel_writes.hpp"
#include "runtime/console_writer.hpp"
#include "runtime/error_numbers.hpp"
#include "runtime/report_words.hpp"
#include "runtime/run_start.hpp"
#include "runtime/text_channel.hpp"

namespace runtime {

namespace {

constexpr const char* kKeyPrompt =
    "Beliebige Taste zum Fortsetzen dr\x81"
    "cken";

void writeReport(std::string_view text, std::uint16_t place) {
  writeRaw(reportLine(text, platform::codeArea(), place));
}

// The closing sequence common to every end; `place` is the statement the
// run ended at.
int finishRun(EndReason reason, std::uint16_t place) {
  // Every channel still open is closed; a failure while closing is reported
  // like any other, and the remaining channels are still closed. The closing
  // goes on from the place of the last failure reported.
  for (;;) {
    try {
      closeChannelsAt(place);
      break;
    } catch (const RunEnded& failed) {
      writeReport(errorText(failed.number), failed.place);
      reason = EndReason::error;
      place = failed.place;
    }
  }
  if (reason != EndReason::normal && interactive()) {
    writeRaw("\r\n");
    // No one at the keyboard asked for an end that the system asked for: it
    // ends the line and waits for no key.
    if (reason != EndReason::endRequest) {
      writeRaw(kKeyPrompt);
      platform::waitForKey();
      writeRaw("\r\n");
    }
  }
  giveConsoleBack();
  platform::giveKeyboardBack();
  platform::giveSignalsBack();
  return 0;
}

}  // namespace

int runProgram(void (*body)()) {
  startUpChecks();
  EndReason reason = EndReason::normal;
  std::uint16_t place = 0;
  try {
    try {
      body();
      place = gPlace;
    } catch (const RunEnded&) {
      // A write still under way that fails ends the run in its own right: it
      // came before whatever ended the run here.
      settleTransfers();
      throw;
    } catch (const std::bad_alloc&) {
      settleTransfers();
      throw;
    }
  } catch (const RunEnded& end) {
    reason = end.reason;
    place = end.place;
    switch (end.reason) {
      case EndReason::normal: break;
      case EndReason::stop:
        writeRaw("\r\n");
        writeReport(kStopText, end.place);
        break;
      case EndReason::error: writeReport(errorText(end.number), end.place); break;
      case EndReason::breakKey:
      case EndReason::endRequest:
        platform::discardTypeAhead();
        writeRaw(kBreakText);
        break;
    }
  } catch (const std::bad_alloc&) {
    // No memory for a text value: the run ends like any other error, with
    // every file closed complete.
    reason = EndReason::error;
    place = gPlace;
    writeReport(errorText(kOutOfStringSpace), place);
  }
  return finishRun(reason, place);
}

}  // namespace runtime
