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
#include "runtime/run_start.hpp"
#include "runtime/text_channel.hpp"

namespace runtime {

namespace {

struct ErrorText {
  int number;
  const char* text;
};

// The texts as code page 437 bytes: \x9A is Ü, \x81 ü, \x94 ö, \x84 ä.
constexpr ErrorText kErrorTexts[] = {
    {kIllegalFunctionCall, "Unzul\x84ssiger Funktionsaufruf"},
    {kOverflow,
     "\x9A"
     "berlauf"},
    {kOutOfMemory, "Speicherkapazit\x84t reicht nicht aus"},
    {kOutOfStringSpace, "Platz f\x81r Zeichenkette nicht ausreichend"},
    {kDeviceTimeout, "Laufzeitfehler am Ger\x84t"},
    {kDeviceFault, "Ger\x84tefehler"},
    {kOutOfPaper, "Papier zu Ende"},
    {kBadFileNameOrNumber, "Falscher Dateiname oder Dateinummer"},
    {kFileNotFound, "Datei nicht gefunden"},
    {kBadFileMode, "Falscher Dateimodus"},
    {kFileAlreadyOpen,
     "Datei bereits ge\x94"
     "ffnet"},
    {kDeviceIOError, "Ger\x84te-E/A-Fehler"},
    {kDiskFull, "Diskette/Festplatte voll"},
    {kInputPastEnd, "Eingabe nach Dateiende"},
    {kBadFileName, "Unzul\x84ssiger Dateiname"},
    {kTooManyFiles, "Zu viele Dateien"},
    {kDeviceUnavailable, "Ger\x84t nicht verf\x81gbar"},
    {kPermissionDenied, "Zugriff nicht gestattet"},
    {kDiskNotReady, "Diskette nicht bereit"},
    {kDiskMediaError, "Datentr\x84gerfehler"},
    {kPathFileAccessError, "Pfad-/Datei-Zugriffsfehler"},
    {kPathNotFound, "Pfad nicht gefunden"},
};
constexpr const char* kFallbackText = "Fehler kann nicht ausgegeben werden";
constexpr const char* kModuleName = "VELDRAK ";
constexpr const char* kKeyPrompt =
    "Beliebige Taste zum Fortsetzen dr\x81"
    "cken";
constexpr const char* kBreakText = "*Unterbrochen*";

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

std::string_view errorText(int number) {
  for (const ErrorText& e : kErrorTexts)
    if (e.number == number) return e.text;
  return kFallbackText;
}

std::string reportLine(std::string_view text, std::uint16_t area, std::uint16_t place) {
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", static_cast<unsigned>(area), static_cast<unsigned>(place));
  std::string line = "\r\n";
  line += text;
  line += " in ";
  line += "Zeile ";
  line += "Keine Zeilennummer in ";
  line += "Modul ";
  line += kModuleName;
  line += " an Adresse ";
  line += address;
  line += "\r\n";
  return line;
}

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
        writeReport("STOP", end.place);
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
