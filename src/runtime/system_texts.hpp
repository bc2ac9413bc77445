// The texts the program reads from the system: the command line and its
// tail, the date and the time.
#pragma once

#include <string>
#include <string_view>

namespace runtime {

/// The command line after the program's name, as the system hands it over
/// (platform::commandLineTail of main's `argc` and `argv`).
std::string commandLineText(int argc, char** argv);

/// The command tail from the command line after the program's name, as the
/// system handed it over: leading blanks skipped, cut at the first CR or NUL,
/// a to z made upper case.
std::string commandTail(std::string_view commandLine);

/// The date as MM-DD-YYYY, read from the clock now.
std::string dateText();
/// The time as HH:MM:SS, rounded to the nearest second (24:00:00 possible).
std::string timeText();
/// The time text of a given clock reading; the rounding rule of timeText.
std::string timeTextOf(int hour, int minute, int second, int hundredths);

}  // namespace runtime
