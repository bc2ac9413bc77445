#include <cerrno>

#include "platform/job_pipe.hpp"

namespace platform {

// The tool opens its output by a plain file name in its directory, which no
// pipe of Windows has: its output is converted once it is written.
int makeOutputPipe(const std::string& /*name*/, OutputPipe& /*pipe*/) { return ENOSYS; }

long long readOutputPipe(OutputPipe& /*pipe*/, char* /*into*/, std::size_t /*size*/, int& error) {
  error = ENOSYS;
  return -1;
}

void releaseOutputPipe(OutputPipe& /*pipe*/) {}

void closeOutputPipe(OutputPipe& /*pipe*/) {}

}  // namespace platform
