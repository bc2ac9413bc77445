// The words of the tool's console that a reader of it relies on: the error
// texts, the report line of an end, and the lines of the survey and the
// closing. The tool writes them from here and veldrak-run reads them back
// with the same words; nothing here writes or reads a device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

/// The error text of `number` in code page 437 bytes; the fallback text for a
/// number without one of its own.
std::string_view errorText(int number);

/// The number whose own text is `text`; 0 for the fallback text or any other.
int errorNumberOf(std::string_view text);

/// The report line for `text` at the given address: the text, the fixed
/// words, the module name, the address in hexadecimal, CR LF before and after.
std::string reportLine(std::string_view text, std::uint16_t area, std::uint16_t place);

/// The text of a report line without its CR LF ends, as reportLine words it;
/// nullopt for any other line.
std::optional<std::string_view> reportTextOf(std::string_view line);

/// The report's text of a stop.
constexpr std::string_view kStopText = "STOP";
/// What a break shows where standard output stands.
constexpr std::string_view kBreakText = "*Unterbrochen*";

/// The words of the survey's lines around their figures ("Maximum of 3
/// columns."), of the column not found, and of the closing report.
constexpr std::string_view kMaximumOf = "Maximum of";
constexpr std::string_view kMinimumOf = "Minimum of";
constexpr std::string_view kColumnsEnd = "columns.";
constexpr std::string_view kSumOf = "A sum of";
constexpr std::string_view kLinesEnd = "lines.";
constexpr std::string_view kNotFoundBefore = "Column '";
constexpr std::string_view kNotFoundAfter = "' not found.";
constexpr std::string_view kReadAndKilled = "Read and killed:";

}  // namespace runtime
