/*
 * Masks the parts of a run's text that vary and builds the expected text in the same masked form,
 * so that a test can compare the two byte for byte.
 */
#include "support/reports.hpp"

namespace testing_support {

namespace {
// The blanks at both ends belong to the match; a report's module name ends in a blank too, so two
// stand before "an".
constexpr std::string_view kMark = " an Adresse ";

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexUpper(char c) { return isDigit(c) || (c >= 'A' && c <= 'F'); }

// True when `out` holds an address, "HHHH:HHHH", at `at`.
bool isAddress(const std::string& out, std::size_t at) {
  // The length test has to come first, as the colon is looked up four characters on.
  if (at + 9 > out.size() || out[at + 4] != ':') return false;
  for (std::size_t i = 0; i < 9; ++i)
    if (i != 4 && !isHexUpper(out[at + i])) return false;
  return true;
}
}  // namespace

std::string maskAddress(std::string out) {
  // The mask is as long as the digits it replaces, so positions stay valid while the search goes
  // on.
  for (std::size_t at = out.find(kMark); at != std::string::npos; at = out.find(kMark, at + 1)) {
    const std::size_t address = at + kMark.size();
    if (isAddress(out, address)) out.replace(address, 4, "XXXX");
  }
  return out;
}

std::string maskedReport(std::string_view text, std::uint16_t place) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line = "\r\n";
  line += text;
  line += " in Zeile Keine Zeilennummer in Modul VELDRAK ";
  line += kMark;
  line += "XXXX:";
  // Highest digit first: place 0x00C4 gives 0, 0, C, 4.
  for (int shift = 12; shift >= 0; shift -= 4) line += kHex[(place >> shift) & 0xF];
  line += "\r\n";
  return line;
}

std::string maskLogStamp(std::string log) {
  constexpr std::string_view kStamp = "##-##-#### ##:##:##\r\n";
  if (log.size() < kStamp.size()) return log;
  const std::size_t at = log.size() - kStamp.size();
  // A '#' takes any digit, other characters must match exactly; at the first mismatch the log goes
  // back unmasked.
  for (std::size_t i = 0; i < kStamp.size(); ++i)
    if (kStamp[i] == '#' ? !isDigit(log[at + i]) : log[at + i] != kStamp[i]) return log;
  log.replace(at, kStamp.size(), "MM-DD-YYYY HH:MM:SS\r\n");
  return log;
}

std::string fullLog(std::string_view columnName) {
  return "Searching for column \"" + std::string(columnName) + "\".\r\n\r\n\r\nMM-DD-YYYY HH:MM:SS\r\n";
}

std::string surveyLines(long long maxColumns, long long minColumns, long long lines) {
  return "The file 'VELDRAK.EIN' is in checking...\r\n"
         "Maximum of " +
         std::to_string(maxColumns) +
         " columns.\r\n"
         "Minimum of " +
         std::to_string(minColumns) +
         " columns.\r\n"
         "A sum of " +
         std::to_string(lines) + " lines.\r\n";
}

}  // namespace testing_support
