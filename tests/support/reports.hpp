// What a run shows and records, as the tests compare it: report lines, the
// survey's lines, the run record. A report's address is the code area, which
// may differ from run to run, and the statement's place within it, which is
// the same in every run (driver/statement_places.hpp and the field walker's
// places name them); the run record ends in the date and time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

/// Console output with the code area of every report's address replaced by
/// "XXXX"; the place stays.
std::string maskAddress(std::string out);

/// The report line with `text` at statement `place`, with the CR LF before
/// and after it, as maskAddress leaves it.
std::string maskedReport(std::string_view text, std::uint16_t place);

/// The run record's four lines with the date and time masked ("MM-DD-YYYY
/// HH:MM:SS"), and how a complete one for `columnName` reads then.
std::string maskLogStamp(std::string log);
std::string fullLog(std::string_view columnName);

/// The survey's console lines for the given figures (each below ten
/// million, so printed whole), CR LF ended.
std::string surveyLines(long long maxColumns, long long minColumns, long long lines);

}  // namespace testing_support
