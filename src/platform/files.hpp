// The file service: the system's file functions that text channels stand on.
//
// Calls report; they never decide. Each returns a FileError, which the
// runtime turns into the program's error number (runtime/file_errors.hpp).
// Nothing here prints or ends the run.
//
// What the POSIX calls report, errno by errno:
//
//   errno                      FileError
//   ENOENT                     notFound; at an open or a create, pathNotFound
//                              when the directory named before the last
//                              slash is missing
//   ENOTDIR, ELOOP             pathNotFound
//   EACCES, EPERM              accessDenied
//   EISDIR                     isDirectory (also a directory opened to read)
//   EROFS                      readOnly
//   ETXTBSY, EBUSY, EAGAIN     sharing (also ENXIO at an open to write: a FIFO
//                              without a reader; EWOULDBLOCK at a hold: a
//                              regular file that another run holds)
//   EMFILE, ENFILE             noHandles
//   ENOSPC, EDQUOT, EFBIG      diskFull
//   EIO                        io
//   ENAMETOOLONG               badName
//   any other                  other
//
// A plain name (no slash) lies in the working directory, which is not looked
// at: its ENOENT is notFound, also from a create in a working directory that
// has been removed. A write that stores fewer bytes than asked without an
// errno is reported as a short count with no error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class FileError {
  none,
  notFound,
  pathNotFound,
  accessDenied,
  isDirectory,
  readOnly,
  sharing,
  noHandles,
  diskFull,
  io,
  badName,
  other,
};

/// An open file as the service that gave it names it: a POSIX descriptor or
/// a Windows handle, each fits. kNoFile names none.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

/// A size the system cannot tell in advance (a pipe's, a terminal's).
inline constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};

/// What tells two names of one file apart from two files: on POSIX the device
/// and inode, so links and other spellings of a name are seen through.
struct FileIdentity {
  bool known = false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct OpenResult {
  FileHandle handle = kNoFile;
  FileError error = FileError::none;
  /// False for devices, pipes and the like, which cannot be truncated to zero length.
  bool truncatable = false;
  /// The opened file's identity.
  FileIdentity identity;
};

struct TransferResult {
  std::size_t count = 0;  ///< bytes moved; less than asked on a full disk
  FileError error = FileError::none;
};

/// The system's file functions. One real implementation per system; tests put
/// a fault-feeding one in its place with setFileService.
class FileService {
 public:
  virtual ~FileService() = default;
  /// The absolute name of `name`, as the system resolves it against the
  /// current directory; two names of one file compare equal.
  virtual std::string fullName(const std::string& name) = 0;
  /// The identity of the file `name` names now; not known when it is missing.
  virtual FileIdentity identify(const std::string& name) = 0;
  /// Opens an existing file for reading; a directory is refused (isDirectory).
  virtual OpenResult openRead(const std::string& name) = 0;
  /// Opens an existing file for writing at its start, without cutting it;
  /// notFound when it does not exist.
  virtual OpenResult openWrite(const std::string& name) = 0;
  /// Creates a missing file empty and closes it again.
  virtual FileError create(const std::string& name) = 0;
  /// Keeps other runs from writing the file that `handle`, opened for
  /// writing, names, until its close: sharing when another run holds it for
  /// writing, none when it is held now or when the file cannot be held (a
  /// device, a pipe, a file system without locks). Never waits. By default
  /// it holds nothing: a system whose open itself refuses a second writer
  /// needs no more.
  virtual FileError holdForWriting(FileHandle handle);
  /// Reads up to `size` bytes; a count of 0 with no error is the end of the file.
  virtual TransferResult read(FileHandle handle, char* data, std::size_t size) = 0;
  /// Writes `size` bytes, retrying short writes while the system makes progress.
  virtual TransferResult write(FileHandle handle, const char* data, std::size_t size) = 0;
  /// Starts reading up to `size` bytes into `data`; finishRead gives what
  /// came. The system may read at once, in the background, or only when
  /// finishRead asks, so `data` is not the caller's again until then. One
  /// transfer per handle is under way at a time. By default the read is made
  /// when finishRead asks: from a pipe or a terminal no byte is taken early.
  virtual void startRead(FileHandle handle, char* data, std::size_t size);
  virtual TransferResult finishRead(FileHandle handle);
  /// Gives up a read started and not finished: its bytes and its result are
  /// dropped (a read under way is waited for).
  virtual void abandonRead(FileHandle handle);
  /// Starts writing `size` bytes from `data`, which stay untouched until
  /// finishWrite gives the result; as startRead, one transfer per handle at a
  /// time. By default the bytes are written at once and finishWrite only
  /// gives the result.
  virtual void startWrite(FileHandle handle, const char* data, std::size_t size);
  virtual TransferResult finishWrite(FileHandle handle);
  /// The size in bytes of the regular file `handle` names, as it is now;
  /// kUnknownSize for a pipe, a terminal or a device, and by default.
  virtual std::uint64_t sizeOf(FileHandle handle);
  /// Whether `handle` can be read at an offset (readAt) on any thread while
  /// the program goes on reading it: a regular file, where the system reads
  /// at an offset without touching the position. By default it cannot.
  virtual bool readsAtOffsets(FileHandle handle);
  /// Reads up to `size` bytes from `offset` on and leaves the position as it
  /// was; a count of 0 with no error at and past the end. Only for a handle
  /// that readsAtOffsets; by default it fails (FileError::other).
  virtual TransferResult readAt(FileHandle handle, char* data, std::size_t size, std::uint64_t offset);
  /// Moves the position to `offset` from the file's start, with no transfer
  /// under way; only for a handle that readsAtOffsets. By default it fails
  /// (FileError::other).
  virtual FileError seek(FileHandle handle, std::uint64_t offset);
  /// Truncates the file to zero length; the position stays at its start.
  virtual FileError truncate(FileHandle handle) = 0;
  /// Closes the handle; an error here may be a failed delayed write. A
  /// transfer still under way is finished first and its result dropped.
  virtual FileError close(FileHandle handle) = 0;

 private:
  // Transfers started and not yet finished, for the default forms above.
  struct Started {
    FileHandle handle;
    char* data;
    std::size_t size;
    TransferResult result;  // a write's, made at its start
  };
  std::vector<Started> started_;
  // The transfer started for `handle`, or started_.end().
  std::vector<Started>::iterator findStarted(FileHandle handle);
};

/// The system's own service (one per system, in its files_*.cpp).
FileService& systemFileService();
/// The service in use: the system's own unless a test has put another in place.
FileService& fileService();
/// Puts `service` in place of the system's; nullptr gives the system's back.
void setFileService(FileService* service);

}  // namespace platform
