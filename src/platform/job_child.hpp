// The tool's run for veldrak-run: a child process with its console output
// captured and its standard input from the null device, asked to break or
// ended. Every call reports 0 for done, else the system's error code; none
// prints or ends the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

/// A started child: the system's handles as plain integers (-1 for none).
struct ChildProcess {
  std::intptr_t process = -1;     ///< the process id (POSIX) or handle (Windows)
  std::intptr_t output = -1;      ///< the read end of its console output
  std::intptr_t breakEvent = -1;  ///< Windows: the event that asks it to break
};

/// Starts `program` (a path, or a bare name looked up the system's way) with
/// `arguments` in directory `dir`, standard input from the null device and
/// standard output and error into one pipe that readOutput reads. On POSIX
/// the child leads a process group of its own, so the terminal's keys reach
/// only the caller. On Windows the child runs on a console of its own that
/// no window shows, so the caller's console stays as it was; the arguments
/// follow the program's name on its command line as they are, each after
/// one blank, converted from the console's code page (the OEM one without a
/// console); no quote is added.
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
/// signal to its group on POSIX; on Windows, where it runs on a console of
/// its own, the event it watches).
int interruptChild(const ChildProcess& child);

/// Ends the child at once (where no break could be asked for).
int endChild(const ChildProcess& child);

}  // namespace platform
