/*
 * Checks what a run prints when it ends on an error: the layout of the report line, the text for
 * an error number, and the reports when a write and then a close fail. The first two tests compare
 * fixed strings. The last runs a small program over fake files and builds its expected output from
 * the same two functions, so it checks the order and place of the reports, not their wording.
 */
#include "runtime/run_end.hpp"

#include <gtest/gtest.h>

#include <string>

#include "capture_stdout.hpp"
#include "platform/process.hpp"
#include "runtime/channel_writes.hpp"
#include "runtime/statement_check.hpp"
#include "runtime/text_channel.hpp"
#include "support/fault_files.hpp"

namespace {

TEST(RunEndTest, ReportLineLayout) {
  EXPECT_EQ(runtime::reportLine("Datei nicht gefunden", 0x2A4F, 0x01C6),
            "\r\nDatei nicht gefunden in Zeile Keine Zeilennummer in Modul VELDRAK  an Adresse 2A4F:01C6\r\n");
  EXPECT_EQ(runtime::reportLine("STOP", 0x0000, 0x00AB),
            "\r\nSTOP in Zeile Keine Zeilennummer in Modul VELDRAK  an Adresse 0000:00AB\r\n");
}

TEST(RunEndTest, ErrorTextsAreCodePage437) {
  struct Case {
    int number;
    const char* text;
  };
  // A hex escape takes in every hex digit after it, so the texts with \x9A and \x94 are cut before
  // the 'b' and the 'f'. The last three numbers share the fallback text.
  const Case cases[] = {
      {5, "Unzul\x84ssiger Funktionsaufruf"},
      {6,
       "\x9A"
       "berlauf"},
      {14, "Platz f\x81r Zeichenkette nicht ausreichend"},
      {53, "Datei nicht gefunden"},
      {55,
       "Datei bereits ge\x94"
       "ffnet"},
      {61, "Diskette/Festplatte voll"},
      {62, "Eingabe nach Dateiende"},
      {68, "Ger\x84t nicht verf\x81gbar"},
      {76, "Pfad nicht gefunden"},
      {1, "Fehler kann nicht ausgegeben werden"},
      {54 + 1000, "Fehler kann nicht ausgegeben werden"},
      {255, "Fehler kann nicht ausgegeben werden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(runtime::errorText(c.number), c.text);
  }
}

}  // namespace

TEST(RunEndTest, TheClosingAtTheEndGoesOnFromTheLastFailure) {
  // A write handed over at one statement fails at a later one, and is
  // reported where its bytes were handed over; a close that then fails in
  // the closing at the end is reported at that place too.
  using testing_support::Call;
  // The program's lambda captures nothing, and such a lambda can still use a static local, so it
  // reaches the fake through this pointer.
  static testing_support::FaultFiles* files = nullptr;
  testing_support::FaultFiles fake;
  files = &fake;
  const std::string out = testing_support::captureStdout([] {
    runtime::runProgram([] {
      runtime::statementCheck(0x0010);
      runtime::openChannel("O", 2, "OUT");
      runtime::openChannel("O", 3, "LOG");
      runtime::writeLine(3, "log");
      files->fail({Call::write, platform::FileError::diskFull, "OUT", 0, 0, 100});
      files->fail({Call::close, platform::FileError::io});
      // The loop ends once the fake has counted a write, so the lines are handed over while 0x0020
      // is the current statement, whatever the buffer's size.
      runtime::statementCheck(0x0020);
      while (files->count(Call::write) == 0) runtime::writeLine(2, std::string(100, 'x'));
      runtime::statementCheck(0x0030);
      runtime::writeLine(3, "more");
      runtime::statementCheck(0x0040);
    });
  });
  const auto area = platform::codeArea();
  // The statements 0x0030 and 0x0040 have run by then, yet both reports must name 0x0020, the
  // write's before the close's.
  EXPECT_EQ(out, runtime::reportLine(runtime::errorText(61), area, 0x0020) +
                     runtime::reportLine(runtime::errorText(57), area, 0x0020));
  EXPECT_EQ(fake.openCount(), 0u);
}
