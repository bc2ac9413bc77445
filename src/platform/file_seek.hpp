// A place far into a file opened with the C library: std::fseek takes a
// long, which holds no more than 2 GiB on Windows; and reads at a place,
// from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

/// Moves `file` to `offset` bytes from its start; 0, else the system's
/// error code.
int seekFile(std::FILE* file, std::uint64_t offset);

/// Reads up to `size` bytes at `offset` of the file open as `file`, where
/// the stream stands aside (it is not used otherwise meanwhile): the count,
/// fewer only at the file's end, or -1 with `error` set. Any thread may
/// read at once.
long long readFileAt(std::FILE* file, char* into, std::size_t size, std::uint64_t offset, int& error);

}  // namespace platform
