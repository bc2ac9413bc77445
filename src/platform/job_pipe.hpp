// The tool's output read while the tool writes it: a named pipe stands in
// the place of its output file. The job holds a writing end of its own
// until it lets go, so that reading meets the end only once the tool has
// closed the pipe and ended, also a tool that never opened it. Every call
// that can fail reports 0 for done, else the system's error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

/// A named pipe open at both ends; -1 where an end is closed.
struct OutputPipe {
  std::intptr_t reading = -1;
  std::intptr_t holding = -1;
};

/// Makes the new named pipe `name` (only this user may open it) and opens
/// it. ENOSYS where the system has none that a program can open by a file
/// name in its directory (Windows).
int makeOutputPipe(const std::string& name, OutputPipe& pipe);

/// Reads up to `size` bytes into `into`, waiting until `size` came or the
/// pipe ended; a signal does not break the wait. Returns the count (less
/// than `size` only at the end), or -1 with `error` set.
long long readOutputPipe(OutputPipe& pipe, char* into, std::size_t size, int& error);

/// Lets go of the job's writing end: reading then ends where the tool's
/// writing has ended.
void releaseOutputPipe(OutputPipe& pipe);

/// Closes both ends that are still open.
void closeOutputPipe(OutputPipe& pipe);

}  // namespace platform
