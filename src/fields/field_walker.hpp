// FieldWalker: cuts a line into fields at the separator, normalises each
// field (one quote character off each end, then blanks off both ends), asks
// its caller whether to keep each one, and rebuilds the line from the kept
// fields, each in quote characters, joined by the separator.
//
// Also the text operations the walk and its callers are built from, with the
// results the output depends on byte for byte. A blank is code 32 only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/run_end.hpp"
#include "runtime/statement_check.hpp"

namespace fields {

/// The longest text value; a join beyond it raises 5.
constexpr std::size_t kMaxTextLength = 32767;

constexpr char kSeparator = ';';
constexpr char kQuote = '"';

/// Turns A to Z into a to z; every other byte stays.
inline void lowerCase(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
}

/// The text without the blanks at its end.
inline std::string_view trimTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

/// The text without the blanks at its start.
inline std::string_view trimLeadingBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

/// True when `field` lower-cased (A to Z only) equals `name` byte for byte.
inline bool equalsLowerCased(std::string_view field, std::string_view name) {
  if (field.size() != name.size()) return false;
  for (std::size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != name[i]) return false;
  }
  return true;
}

/// One field as cut, normalised: a quote character off the start, then one
/// off the end of what is left, then trailing and leading blanks. Blanks
/// outside the quote characters keep them in the field.
inline std::string_view normaliseField(std::string_view field) {
  if (!field.empty() && field.front() == kQuote) field.remove_prefix(1);
  if (!field.empty() && field.back() == kQuote) field.remove_suffix(1);
  return trimLeadingBlanks(trimTrailingBlanks(field));
}

/// The statement places of the walk, as the error report shows them.
enum : std::uint16_t { kPlaceCutField = 0x0200, kPlaceKeepField = 0x0210, kPlaceJoin = 0x0220 };

/// Rebuilds `line` into `output` (cleared first) and returns it. Calls
/// keepField(index, field) once per field, in order, with the 1-based index
/// and the normalised field, after the field is cut and before the next one;
/// it answers true to keep. A line with k separators has k + 1 fields. The
/// output never ends in a separator. Raises 5 when the output would exceed
/// 32,767 bytes; `output` is then not a line to write.
template <class KeepField>
std::string_view rebuildLine(std::string_view line, KeepField&& keepField, std::string& output) {
  output.clear();
  const char* p = line.data();
  const char* end = p + line.size();
  std::int64_t index = 0;
  for (;;) {
    runtime::statementCheck(kPlaceCutField);
    const char* sep = p == end ? nullptr : static_cast<const char*>(std::memchr(p, kSeparator, static_cast<std::size_t>(end - p)));
    const char* fieldEnd = sep ? sep : end;
    std::string_view field = normaliseField(std::string_view(p, static_cast<std::size_t>(fieldEnd - p)));
    ++index;
    runtime::statementCheck(kPlaceKeepField);
    if (keepField(index, field)) {
      runtime::statementCheck(kPlaceJoin);
      // Each kept field adds two quote characters and, when a separator
      // followed it in the line, that separator.
      std::size_t grown = output.size() + field.size() + 2 + (sep ? 1 : 0);
      if (grown > kMaxTextLength) runtime::raiseError(5);
      output += kQuote;
      output += field;
      output += kQuote;
      if (sep) output += kSeparator;
    }
    if (!sep) break;
    p = sep + 1;
  }
  // A separator stands at the end only when the last field was dropped after
  // a kept one; at most one can.
  if (!output.empty() && output.back() == kSeparator) output.pop_back();
  return output;
}

}  // namespace fields
