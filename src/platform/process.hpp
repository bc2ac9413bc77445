// The process's surroundings: the command tail, environment strings, the
// local clock, where the program was loaded. The events it takes over for
// the run are signals.hpp's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// Opens the null device onto each standard stream the process was started
/// without: on POSIX a closed descriptor 0, 1 or 2, on Windows a missing
/// standard handle. Made before the run opens any file, so that no file
/// takes a standard stream's number and the console's bytes go nowhere, as
/// with a redirect to the null device. A stream the null device cannot be
/// opened onto stays closed.
void nullMissingStandardStreams();

/// The command line after the program's name, as the system hands it over
/// (the tail's own rules are the runtime's). Where the system passes separate
/// arguments (POSIX), main's `argc` and `argv` are joined from argv[1] on by
/// single blanks. Where it passes one text (Windows), `argv` is not used: the
/// tail is that text after the program's name as typed, blanks and quotes
/// kept, in the console's input code page (without a console, the OEM one).
std::string commandLineTail(int argc, char** argv);

/// Every environment string ("NAME=value"), in the order the system keeps them.
std::vector<std::string_view> environmentStrings();

struct LocalTime {
  int year = 0;
  int month = 0;       ///< 1 to 12
  int day = 0;         ///< 1 to 31
  int hour = 0;        ///< 0 to 23
  int minute = 0;      ///< 0 to 59
  int second = 0;      ///< 0 to 60 (a leap second)
  int hundredths = 0;  ///< 0 to 99
};

/// The local date and time now (the C library's time zone rules, TZ honoured).
LocalTime localTime();

/// A 16-bit value taken from where the program's code was loaded; it may
/// differ from run to run.
std::uint16_t codeArea();

}  // namespace platform
