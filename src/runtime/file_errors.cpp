/*
 * Turns a file service failure into a run-time error number in two steps: causes that give the
 * same number for every operation are answered first, the rest by the operation that failed.
 */
#include "runtime/file_errors.hpp"

namespace runtime {

using platform::FileError;

int errorNumberFor(FileCall call, FileError error) {
  switch (error) {
    case FileError::none: return 0;
    case FileError::readOnly:
    case FileError::sharing: return 70;
    case FileError::io: return 57;
    default: break;
  }
  switch (call) {
    case FileCall::openRead:
      switch (error) {
        case FileError::pathNotFound: return 76;
        case FileError::accessDenied:
        case FileError::isDirectory: return 75;
        case FileError::badName: return 64;
        default: return 53;  // missing, no free handle, anything else
      }
    case FileCall::openWrite:
    case FileCall::create:
      switch (error) {
        case FileError::pathNotFound: return 76;
        case FileError::noHandles:
        case FileError::diskFull: return 67;
        case FileError::badName: return 64;
        default: return 75;
      }
    case FileCall::transfer:
      // The same full disk gives 67 at an open for writing, but 61 once bytes are being
      // transferred.
      return error == FileError::diskFull ? 61 : 75;
  }
  return 75;
}

}  // namespace runtime
