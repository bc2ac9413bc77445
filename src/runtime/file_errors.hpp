// The map from a file service failure to the program's run-time error
// number.
#pragma once

#include "platform/files.hpp"

namespace runtime {

/// The run-time error number for a file service failure in an operation.
enum class FileCall { openRead, openWrite, create, transfer };
int errorNumberFor(FileCall call, platform::FileError error);

}  // namespace runtime
