// Byte scans over a block of memory: the searches the line reader and the
// survey make over every byte of the input, kept in one place.
#pragma once

#include <cstddef>

namespace runtime {

/// Where the first CR, NUL or byte 26 stands in [first, last); `last` if none.
const char* findLineStop(const char* first, const char* last);

/// How many bytes of [first, last) equal `byte`.
std::size_t countByte(const char* first, const char* last, char byte);

}  // namespace runtime
