// The services veldrak-run needs around a run of the tool: a child process
// with its console output captured and its standard input from the null
// device, a private working directory, links and renames of files, the
// conversion of a name between encodings, and the events that ask a job to
// stop. Every call reports (0 for done, else the system's error code); none
// prints or ends the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// A started child: the system's handles as plain integers (-1 for none).
struct ChildProcess {
  std::intptr_t process = -1;  ///< the process id (POSIX) or handle (Windows)
  std::intptr_t output = -1;   ///< the read end of its console output
};

/// Starts `program` (a path, or a bare name looked up the system's way) with
/// `arguments` in directory `dir`, standard input from the null device and
/// standard output and error into one pipe that readOutput reads. On POSIX
/// the child leads a process group of its own, so the terminal's keys reach
/// only the caller. On Windows the arguments follow the program's name on
/// its command line as they are, each after one blank, converted from the
/// console's code page (the OEM one without a console); no quote is added.
int startChild(const std::string& program, const std::vector<std::string>& arguments, const std::string& dir,
               ChildProcess& child);

enum class ReadResult { data, timeout, end, failed };

/// Appends what the child has written to `out`, waiting at most `timeoutMs`
/// for something to come; `end` once it closed its output. An event that
/// asks the caller to stop (watchStopEvents) ends the wait early as a
/// timeout.
ReadResult readOutput(ChildProcess& child, std::string& out, int timeoutMs);

/// Waits for the child's end. `exitCode` is its exit code, or 128 plus the
/// signal that ended it; closes its handles.
int waitChild(ChildProcess& child, int& exitCode);

/// Asks the child to break its run, as the break key would (the interrupt
/// signal to its group on POSIX, a Ctrl+Break event on Windows).
int interruptChild(const ChildProcess& child);

/// Ends the child at once (where no break could be asked for).
int endChild(const ChildProcess& child);

/// Takes the interrupt, termination and hang-up events (Ctrl+C, Ctrl+Break
/// and the console's close on Windows) for the job: each only latches; a
/// write to a closed pipe fails instead of ending the program.
void watchStopEvents();
/// True once a stop event has come.
bool stopRequested();

/// Makes a new directory that only this user may use, named `prefix` and a
/// unique ending, inside `parent`; its name goes to `made`.
int makePrivateDirectory(const std::string& parent, std::string_view prefix, std::string& made);
/// Removes `dir` and the plain files in it (a private directory holds no
/// more).
int removePrivateDirectory(const std::string& dir);

/// Makes `to` name the file `from` without copying it: a hard link where
/// both lie on one file system, else a symbolic link to the whole name of
/// `from` (where the system allows one); the last error when neither could
/// be made.
int linkFile(const std::string& from, const std::string& to);

/// Renames `from` to `to`, replacing a file `to` in one step.
int renameInto(const std::string& from, const std::string& to);

/// Removes the file `name`; a missing file is no error.
int removeFile(const std::string& name);

/// The system's temporary directory (TMPDIR, TEMP, else the usual place).
std::string temporaryDirectory();

/// The directory the running program was loaded from, empty when unknown.
std::string programDirectory();

/// The file name of the tool as the system names programs ("veldrak", or
/// "veldrak.exe" on Windows).
std::string toolFileName();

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
