// The names of the encodings a batch job can convert a column name to, as
// the user is told where to find them.
#pragma once

#include <string>

namespace platform {

/// Where the encodings' names are listed, or how they are written: one
/// clause for a message ("'iconv -l' lists them").
std::string encodingNamesHint();

}  // namespace platform
