// A place far into a file opened with the C library: std::fseek takes a
// long, which holds no more than 2 GiB on Windows.
#pragma once

#include <cstdint>
#include <cstdio>

namespace platform {

/// Moves `file` to `offset` bytes from its start; 0, else the system's
/// error code.
int seekFile(std::FILE* file, std::uint64_t offset);

}  // namespace platform
