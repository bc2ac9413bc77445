#include <cerrno>

#include "platform/job_follow.hpp"

namespace platform {

// The job does not follow the tool's output here: it is given its form once
// the tool has written it.
int followFile(const std::string& /*name*/, GrowingFile& /*file*/) { return ENOSYS; }

int waitForGrowth(GrowingFile& /*file*/, std::uint64_t /*known*/, std::uint64_t& /*size*/, bool& /*ended*/) {
  return ENOSYS;
}

long long readGrowing(GrowingFile& /*file*/, char* /*into*/, std::size_t /*size*/, std::uint64_t /*at*/, int& error) {
  error = ENOSYS;
  return -1;
}

void dropBytes(GrowingFile& /*file*/, std::uint64_t /*from*/, std::uint64_t /*upTo*/) {}

void endGrowing(GrowingFile& /*file*/) {}

void closeGrowing(GrowingFile& /*file*/) {}

}  // namespace platform
