// What a run of the tool said on its console, read back from the captured
// bytes: the survey's figures, the closing report, and how the run ended.
#pragma once

#include <string>
#include <string_view>

namespace run {

enum class ToolEnd {
  done,       ///< the closing report "Read and killed:" and no report after it
  notFound,   ///< "Column '...' not found." and the stop report
  error,      ///< a run-time error report
  broken,     ///< "*Unterbrochen*"
  unfinished  ///< none of these: the tool ended some other way
};

struct ToolConsole {
  ToolEnd end = ToolEnd::unfinished;
  bool surveyed = false;     ///< the three survey lines were printed
  double maxColumns = -1;    ///< "Maximum of N columns."
  double minColumns = -1;    ///< "Minimum of N columns."
  bool closingSeen = false;  ///< "Read and killed:" was printed
  std::string reportText;    ///< the report's text, code page 437 bytes
  int errorNumber = 0;       ///< the number of that text; 0 when it names none
};

/// Reads the tool's console bytes (CR LF lines, as the tool writes them to
/// a stream).
ToolConsole readToolConsole(std::string_view out);

}  // namespace run
