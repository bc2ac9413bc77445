/*
 * Splits the captured bytes at each CR LF and tests the lines against the texts of
 * report_words.hpp, gathering the findings in one ToolConsole. What earlier lines showed decides
 * how later ones are read: a not-found line turns a stop report after it into ToolEnd::notFound,
 * and a break keeps later reports out. Only when all lines are through is a run with neither break
 * nor report, but with the closing seen, called done.
 */
#include "run/tool_console.hpp"

#include <cstdlib>

#include "runtime/code_page_437.hpp"
#include "runtime/report_words.hpp"

namespace run {

namespace {

// The figure between `prefix` and `suffix` on `line` (one blank on each
// side of it, as the tool prints a number), or -1.
double figure(std::string_view line, std::string_view prefix, std::string_view suffix) {
  // The 2 stands for the blanks round the number; it also keeps prefix and suffix from claiming
  // the same bytes of a short line.
  if (line.size() < prefix.size() + suffix.size() + 2 || line.substr(0, prefix.size()) != prefix ||
      line.substr(line.size() - suffix.size()) != suffix)
    return -1;
  std::string value(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
  char* end = nullptr;
  double v = std::strtod(value.c_str(), &end);
  // strtod skips the leading blank and must stop at a single last one: " 12 " gives 12, while "
  // 12" and " 12 x" give -1.
  return end != value.c_str() && *end == ' ' && end + 1 == value.c_str() + value.size() ? v : -1;
}

bool startsWith(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

}  // namespace

ToolConsole readToolConsole(std::string_view out) {
  using namespace runtime;
  ToolConsole c;
  bool notFoundLine = false;
  std::size_t from = 0;
  while (from < out.size()) {
    std::size_t stop = out.find("\r\n", from);
    std::string_view line = out.substr(from, stop == std::string_view::npos ? std::string_view::npos : stop - from);
    from = stop == std::string_view::npos ? out.size() : stop + 2;
    if (double v = figure(line, kMaximumOf, kColumnsEnd); v >= 0) c.maxColumns = v;
    if (double v = figure(line, kMinimumOf, kColumnsEnd); v >= 0) c.minColumns = v;
    if (figure(line, kSumOf, kLinesEnd) >= 0) c.surveyed = true;
    if (figure(line, kReadAndKilled, kLinesEnd) >= 0) c.closingSeen = true;
    if (startsWith(line, kNotFoundBefore) && line.size() >= kNotFoundBefore.size() + kNotFoundAfter.size() &&
        line.substr(line.size() - kNotFoundAfter.size()) == kNotFoundAfter)
      notFoundLine = true;
    // A break overrides an error found earlier, though that report's text and number stay.
    if (line.find(kBreakText) != std::string_view::npos) c.end = ToolEnd::broken;
    // The first report decides; the closing may report more after it.
    std::optional<std::string_view> report = reportTextOf(line);
    if (report && c.reportText.empty() && c.end != ToolEnd::broken) {
      c.reportText = std::string(*report);
      if (c.reportText == kStopText) {
        c.end = notFoundLine ? ToolEnd::notFound : ToolEnd::error;
      } else {
        c.errorNumber = errorNumberOf(c.reportText);
        c.end = ToolEnd::error;
      }
    }
  }
  if (c.end == ToolEnd::unfinished && c.closingSeen) c.end = ToolEnd::done;
  return c;
}

}  // namespace run
