/*
 * Builds the report line of a run's end and takes it apart again with the same constants, so a
 * change of wording reaches both directions. One table is searched by number in errorText and by
 * text in errorNumberOf; the text that reportTextOf cuts out of a line can go straight to
 * errorNumberOf.
 */
#include "runtime/report_words.hpp"

#include <cstdio>

#include "runtime/error_numbers.hpp"

namespace runtime {

namespace {

// A text is split into two literals where a letter from a to f follows a \x escape, which would
// otherwise swallow it as another hexadecimal digit.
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

// The fixed words of a report line around its text and its address.
constexpr std::string_view kAfterText = " in Zeile Keine Zeilennummer in Modul VELDRAK ";
constexpr std::string_view kBeforeAddress = " an Adresse ";

}  // namespace

std::string_view errorText(int number) {
  for (const ErrorText& e : kErrorTexts)
    if (e.number == number) return e.text;
  return kFallbackText;
}

// Compares whole texts byte for byte, so `text` must still be in code page 437; the fallback text
// has no table entry and so gives 0.
int errorNumberOf(std::string_view text) {
  for (const ErrorText& e : kErrorTexts)
    if (e.text == text) return e.number;
  return 0;
}

std::string reportLine(std::string_view text, std::uint16_t area, std::uint16_t place) {
  char address[16];
  // Each 16-bit half pads to exactly four digits, so 0x1A and 0x2F give "001A:002F": nine
  // characters, the length reportTextOf counts on.
  std::snprintf(address, sizeof address, "%04X:%04X", static_cast<unsigned>(area), static_cast<unsigned>(place));
  std::string line = "\r\n";
  line += text;
  line += kAfterText;
  line += kBeforeAddress;
  line += address;
  line += "\r\n";
  return line;
}

// The line must come without its CR LF: two bytes more at the end fail the length test. The result
// is a view into `line` and lasts only as long as its bytes.
std::optional<std::string_view> reportTextOf(std::string_view line) {
  std::size_t after = line.find(kAfterText);
  if (after == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(after + kAfterText.size());
  // The address: four hexadecimal digits, a colon, four more.
  if (rest.size() != kBeforeAddress.size() + 9 || rest.substr(0, kBeforeAddress.size()) != kBeforeAddress ||
      rest[kBeforeAddress.size() + 4] != ':')
    return std::nullopt;
  return line.substr(0, after);
}

}  // namespace runtime
