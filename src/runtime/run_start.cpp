#include "runtime/run_start.hpp"

#include <string_view>

#include "platform/console.hpp"
#include "platform/keyboard.hpp"
#include "platform/process.hpp"
#include "platform/processors.hpp"
#include "platform/signals.hpp"
#include "runtime/console_writer.hpp"

namespace runtime {

namespace {

bool gInteractive = false;

}  // namespace

void settleProcess() { platform::settleThreadsAndMemory(); }

void startUpChecks() {
  // Before the first file is opened: a file opened onto a closed standard
  // output would take the console's bytes.
  platform::nullMissingStandardStreams();
  // Settling the console prints nothing; it only tells how to show the echo.
  startConsole();
  // The coprocessor setting: its value is echoed before anything else.
  for (std::string_view entry : platform::environmentStrings()) {
    if (entry.substr(0, 5) != "NO87=") continue;
    std::string_view value = entry.substr(5);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (!value.empty()) {
      writeUserRaw(value);
      writeRaw("\r\n");
    }
    break;
  }
  // Reading a key from the background would stop the program.
  gInteractive = platform::isConsole(1) && platform::isConsole(0) && platform::inForeground();
  platform::takeSignals();
  platform::takeKeyboard();
}

bool interactive() { return gInteractive; }

}  // namespace runtime
