// Report lines as the tests compare them. A report's address is the code
// area, which may differ from run to run, and the statement's place within
// it, which is the same in every run (driver/statement_places.hpp and the
// field walker's places name them).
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

}  // namespace testing_support
