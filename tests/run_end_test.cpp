#include "runtime/run_end.hpp"

#include <gtest/gtest.h>

#include <string>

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
  const Case cases[] = {
      {5, "Unzul\x84ssiger Funktionsaufruf"},
      {6, "\x9A" "berlauf"},
      {14, "Platz f\x81r Zeichenkette nicht ausreichend"},
      {53, "Datei nicht gefunden"},
      {55, "Datei bereits ge\x94" "ffnet"},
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
