#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <thread>
#include <utility>

#include "platform/block_mover.hpp"
#include "platform/write_all_posix.hpp"
#include "platform/write_room_posix.hpp"

namespace platform {
namespace {

// A handle this service gave out is always a descriptor.
int fdOf(FileHandle handle) { return static_cast<int>(handle); }

FileError fromErrno(int err) {
  switch (err) {
    case ENOENT: return FileError::notFound;
    case ENOTDIR:
    case ELOOP: return FileError::pathNotFound;
    case EACCES:
    case EPERM: return FileError::accessDenied;
    case EISDIR: return FileError::isDirectory;
    case EROFS: return FileError::readOnly;
    case ETXTBSY:
    case EBUSY:
    case EAGAIN: return FileError::sharing;
    case EMFILE:
    case ENFILE: return FileError::noHandles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return FileError::diskFull;
    case EIO: return FileError::io;
    case ENAMETOOLONG: return FileError::badName;
    default: return FileError::other;
  }
}

// ENOENT means either "no such file" or "a directory on the way is missing";
// the second is told by looking for the directory that would hold the name.
FileError missingOrPath(const std::string& name) {
  auto slash = name.find_last_of('/');
  if (slash == std::string::npos) return FileError::notFound;
  std::string dir = slash == 0 ? std::string("/") : name.substr(0, slash);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return FileError::pathNotFound;
  return FileError::notFound;
}

FileIdentity identityOf(const struct stat& st) {
  return {true, static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

void clearNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

FileError openError(const std::string& name) {
  int err = errno;
  if (err == ENOENT) return missingOrPath(name);
  return fromErrno(err);
}

TransferResult readOnce(int fd, char* data, std::size_t size) {
  for (;;) {
    // A run that is ending does not wait for a writer that sends nothing:
    // the read ends as the file's end would, and the break follows at the
    // next statement check.
    if (wouldWaitAfterStop(fd, POLLIN)) return {0, FileError::none};
    ssize_t n = ::read(fd, data, size);
    if (n >= 0) return {static_cast<std::size_t>(n), FileError::none};
    if (errno != EINTR) return {0, fromErrno(errno)};
    stopInterrupted();
  }
}

TransferResult writeBlock(int fd, const char* data, std::size_t size) {
  roomBeforeWrite(fd, size);
  int error;
  const std::size_t done = writeFully(fd, data, size, error);
  return {done, error != 0 ? fromErrno(error) : FileError::none};
}

TransferResult moveBlock(FileHandle handle, char* readInto, const char* writeFrom, std::size_t size) {
  return writeFrom != nullptr ? writeBlock(fdOf(handle), writeFrom, size) : readOnce(fdOf(handle), readInto, size);
}

TransferResult readAtOffset(FileHandle handle, char* into, std::size_t size, std::uint64_t offset) {
  for (;;) {
    ssize_t n = ::pread(fdOf(handle), into, size, static_cast<off_t>(offset));
    if (n >= 0) return {static_cast<std::size_t>(n), FileError::none};
    if (errno != EINTR) return {0, fromErrno(errno)};
  }
}

bool position(FileHandle handle, std::uint64_t& offset) {
  const off_t at = ::lseek(fdOf(handle), 0, SEEK_CUR);
  if (at < 0) return false;
  offset = static_cast<std::uint64_t>(at);
  return true;
}

bool setPosition(FileHandle handle, std::uint64_t offset) {
  return ::lseek(fdOf(handle), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

constexpr MoverSystem kMoverSystem{moveBlock, readAtOffset, position, setPosition};

class PosixFileService final : public MovingFileService {
 public:
  PosixFileService() : MovingFileService(kMoverSystem) {}

  std::string fullName(const std::string& name) override {
    if (!name.empty() && name[0] == '/') return name;
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) == nullptr) return name;
    std::string full(buf);
    if (full.empty() || full.back() != '/') full += '/';
    return full + name;
  }

  FileIdentity identify(const std::string& name) override {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return {};
    return identityOf(st);
  }

  OpenResult openRead(const std::string& name) override {
    // O_NONBLOCK only for the open itself, so a FIFO without a writer cannot
    // hang the run at its open; reads block as usual afterwards.
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {-1, openError(name), false, {}};
    clearNonBlocking(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return {-1, fromErrno(errno), false, {}};
    }
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      return {-1, FileError::isDirectory, false, {}};
    }
    return opened({fd, FileError::none, S_ISREG(st.st_mode), identityOf(st)});
  }

  OpenResult openWrite(const std::string& name) override {
    // O_NONBLOCK only for the open itself, so a FIFO without a reader cannot
    // hang the run; it is cleared again below.
    int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      int err = errno;
      if (err == ENXIO) return {-1, FileError::sharing, false, {}};
      errno = err;
      return {-1, openError(name), false, {}};
    }
    clearNonBlocking(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return {-1, fromErrno(errno), false, {}};
    }
    return opened({fd, FileError::none, S_ISREG(st.st_mode), identityOf(st)});
  }

  FileError create(const std::string& name) override {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
      if (errno == EEXIST) return FileError::none;  // someone was quicker; open it as it is
      return openError(name);
    }
    if (::close(fd) != 0) return fromErrno(errno);
    return FileError::none;
  }

  FileError holdForWriting(FileHandle handle) override {
    // A whole-file lock on the open file itself (flock): it ends at the
    // close, or when a run is killed, and the descriptor is closed at an
    // exec, so a child keeps none. A lock on a range of bytes (fcntl's)
    // would end as soon as any descriptor of the file in this process
    // closed, a reading channel's of another name of it among them. Only
    // regular files are held: a device such as /dev/null is written by many
    // at once.
    struct stat st {};
    if (::fstat(fdOf(handle), &st) != 0 || !S_ISREG(st.st_mode)) return FileError::none;
    while (::flock(fdOf(handle), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return FileError::sharing;
      if (errno != EINTR) return FileError::none;  // no locks on this file system: nothing to hold
    }
    return FileError::none;
  }

  TransferResult read(FileHandle handle, char* data, std::size_t size) override {
    return readOnce(fdOf(handle), data, size);
  }

  TransferResult write(FileHandle handle, const char* data, std::size_t size) override {
    return writeBlock(fdOf(handle), data, size);
  }

  std::uint64_t sizeOf(FileHandle handle) override {
    struct stat st {};
    if (::fstat(fdOf(handle), &st) != 0 || !S_ISREG(st.st_mode)) return kUnknownSize;
    return static_cast<std::uint64_t>(st.st_size);
  }

  bool readsAtOffsets(FileHandle handle) override {
    struct stat st {};
    return ::fstat(fdOf(handle), &st) == 0 && S_ISREG(st.st_mode);
  }

  TransferResult readAt(FileHandle handle, char* data, std::size_t size, std::uint64_t offset) override {
    return readAtOffset(handle, data, size, offset);
  }

  FileError seek(FileHandle handle, std::uint64_t offset) override {
    return setPosition(handle, offset) ? FileError::none : fromErrno(errno);
  }

  FileError truncate(FileHandle handle) override {
    // An empty file is left as it is: truncating would change nothing, and on
    // some file systems (ext4) a truncation to zero length makes the close push the
    // whole new contents towards the disk at once.
    struct stat st {};
    if (::fstat(fdOf(handle), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) return FileError::none;
    while (::ftruncate(fdOf(handle), 0) != 0) {
      if (errno != EINTR) return fromErrno(errno);
    }
    return FileError::none;
  }

  FileError close(FileHandle handle) override {
    forget(handle);  // waits for a transfer under way
    giveRoomBack(fdOf(handle));
    // After a failed close the descriptor is gone on Linux; never retry it.
    if (::close(fdOf(handle)) != 0 && errno != EINTR) return fromErrno(errno);
    return FileError::none;
  }

 private:
  OpenResult opened(OpenResult result) {
    if (result.truncatable) allowMover(result.handle);
    return result;
  }
};

}  // namespace

FileService& systemFileService() {
  static PosixFileService files;
  return files;
}

}  // namespace platform
