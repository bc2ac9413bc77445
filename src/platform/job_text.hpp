// A batch job's words in the user's encoding: its arguments, a name
// converted to a table's encoding, and its standard streams.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// Opens the null device in the place of a standard stream (input, output,
/// error) that the program was started without, so that no file it opens
/// takes that place; nothing to do on Windows.
void keepStandardStreams();

/// True when standard error is a terminal (a console on Windows).
bool errorIsTerminal();

/// Sets standard input and output to pass bytes as they are (Windows turns
/// CR LF into LF otherwise); nothing to do on POSIX.
void binaryStandardStreams();

/// The program's arguments after its name, in the user's own encoding: as
/// main gets them on POSIX; from the wide command line in the console's
/// input code page (the OEM one without a console) on Windows.
std::vector<std::string> programArguments(int argc, char** argv);

/// Converts `text` from the user's own encoding (the locale's on POSIX, the
/// console's input code page on Windows) to `encoding`; an error code when
/// the encoding is unknown or a character has no form in it.
int toEncoding(std::string_view text, const std::string& encoding, std::string& out);

}  // namespace platform
