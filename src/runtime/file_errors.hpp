// The one map from a file service failure to the program's run-time error
// number, by the operation that failed. The table below is the map itself:
// a row for each FileError, in the order of its values.
#pragma once

#include <cstddef>

#include "platform/files.hpp"
#include "runtime/error_numbers.hpp"

namespace runtime {

/// The operations of a channel that call the file service: the open for
/// reading, the open for writing, the creation of a missing file before it is
/// opened for writing, and a transfer (a read, a write, a truncation, a close).
enum class FileCall { openRead, openWrite, create, transfer };

/// The error numbers for one FileError, by FileCall.
struct FileErrorRow {
  platform::FileError error;
  int openRead, openWrite, create, transfer;
};

// A create that the service reports as notFound found no directory to make
// the name in (the service says notFound there for a working directory
// that has been removed): a path not found, as at an open.
inline constexpr FileErrorRow kFileErrorMap[] = {
    // FileError                        open to read          open to write         create                transfer
    {platform::FileError::none, 0, 0, 0, 0},
    {platform::FileError::notFound, kFileNotFound, kPathFileAccessError, kPathNotFound, kPathFileAccessError},
    {platform::FileError::pathNotFound, kPathNotFound, kPathNotFound, kPathNotFound, kPathFileAccessError},
    {platform::FileError::accessDenied, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError,
     kPathFileAccessError},
    {platform::FileError::isDirectory, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError,
     kPathFileAccessError},
    {platform::FileError::readOnly, kPermissionDenied, kPermissionDenied, kPermissionDenied, kPermissionDenied},
    {platform::FileError::sharing, kPermissionDenied, kPermissionDenied, kPermissionDenied, kPermissionDenied},
    {platform::FileError::noHandles, kFileNotFound, kTooManyFiles, kTooManyFiles, kPathFileAccessError},
    {platform::FileError::diskFull, kFileNotFound, kTooManyFiles, kTooManyFiles, kDiskFull},
    {platform::FileError::io, kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError},
    {platform::FileError::badName, kBadFileName, kBadFileName, kBadFileName, kPathFileAccessError},
    {platform::FileError::other, kFileNotFound, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError},
};

// The map has a row for every FileError, each at its value's place.
constexpr bool fileErrorRowsInOrder() {
  std::size_t i = 0;
  for (const FileErrorRow& row : kFileErrorMap)
    if (static_cast<std::size_t>(row.error) != i++) return false;
  return i == static_cast<std::size_t>(platform::FileError::other) + 1;
}
static_assert(fileErrorRowsInOrder());

/// The run-time error number for `error` in `call`; 0 for FileError::none.
constexpr int errorNumberFor(FileCall call, platform::FileError error) {
  const FileErrorRow& row = kFileErrorMap[static_cast<std::size_t>(error)];
  switch (call) {
    case FileCall::openRead: return row.openRead;
    case FileCall::openWrite: return row.openWrite;
    case FileCall::create: return row.create;
    case FileCall::transfer: return row.transfer;
  }
  return row.transfer;
}

}  // namespace runtime
