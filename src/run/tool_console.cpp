#include "run/tool_console.hpp"

#include <cstdlib>

#include "runtime/run_end.hpp"

namespace run {

namespace {

constexpr std::string_view kReportMiddle = " in Zeile Keine Zeilennummer in Modul ";
constexpr std::string_view kBreakMark = "*Unterbrochen*";

// The figure between `prefix` and `suffix` on `line`, or -1.
double figure(std::string_view line, std::string_view prefix, std::string_view suffix) {
  if (line.substr(0, prefix.size()) != prefix || line.size() < prefix.size() + suffix.size() ||
      line.substr(line.size() - suffix.size()) != suffix)
    return -1;
  std::string value(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
  char* end = nullptr;
  double v = std::strtod(value.c_str(), &end);
  return end != value.c_str() && *end == '\0' ? v : -1;
}

// The error number whose text is `text`: the one number with that text, or
// 0 (the fallback text stands for every number without one of its own).
int numberOf(std::string_view text) {
  int found = 0;
  for (int n = 1; n <= 255; ++n) {
    if (runtime::errorText(n) != text) continue;
    if (found != 0) return 0;
    found = n;
  }
  return found;
}

}  // namespace

ToolConsole readToolConsole(std::string_view out) {
  ToolConsole c;
  bool notFoundLine = false;
  std::size_t from = 0;
  while (from < out.size()) {
    std::size_t stop = out.find("\r\n", from);
    std::string_view line = out.substr(from, stop == std::string_view::npos ? std::string_view::npos : stop - from);
    from = stop == std::string_view::npos ? out.size() : stop + 2;
    if (double v = figure(line, "Maximum of ", " columns."); v >= 0) c.maxColumns = v;
    if (double v = figure(line, "Minimum of ", " columns."); v >= 0) c.minColumns = v;
    if (figure(line, "A sum of ", " lines.") >= 0) c.surveyed = true;
    if (line.substr(0, 17) == "Read and killed: ") c.closingSeen = true;
    if (line.substr(0, 8) == "Column '" && line.size() > 20 && line.substr(line.size() - 12) == "' not found.")
      notFoundLine = true;
    if (line.find(kBreakMark) != std::string_view::npos) c.end = ToolEnd::broken;
    std::size_t middle = line.find(kReportMiddle);
    // The first report decides; the closing may report more after it.
    if (middle != std::string_view::npos && line.find(" an Adresse ") != std::string_view::npos &&
        c.reportText.empty() && c.end != ToolEnd::broken) {
      c.reportText = std::string(line.substr(0, middle));
      if (c.reportText == "STOP") {
        c.end = notFoundLine ? ToolEnd::notFound : ToolEnd::error;
      } else {
        c.errorNumber = numberOf(c.reportText);
        c.end = ToolEnd::error;
      }
    }
  }
  if (c.end == ToolEnd::unfinished && c.closingSeen) c.end = ToolEnd::done;
  return c;
}

std::string fromCodePage437(std::string_view text) {
  std::string out;
  for (char ch : text) {
    switch (static_cast<unsigned char>(ch)) {
      case 0x81: out += "\xC3\xBC"; break;  // ü
      case 0x84: out += "\xC3\xA4"; break;  // ä
      case 0x8E: out += "\xC3\x84"; break;  // Ä
      case 0x94: out += "\xC3\xB6"; break;  // ö
      case 0x99: out += "\xC3\x96"; break;  // Ö
      case 0x9A: out += "\xC3\x9C"; break;  // Ü
      case 0xE1: out += "\xC3\x9F"; break;  // ß
      default: out += static_cast<unsigned char>(ch) < 0x80 ? ch : '?';
    }
  }
  return out;
}

}  // namespace run
