// The files of a batch job: its private working directory, links and
// renames, and where the system keeps temporary files and the tool. Every
// call that can fail reports 0 for done, else the system's error code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

/// What a name leads to, links followed.
enum class FileKind {
  missing,    ///< nothing (also the end of a link that leads nowhere)
  regular,    ///< a plain file, which may be replaced by another
  directory,  ///< a directory
  other,      ///< a device, a FIFO, a socket, a terminal: written and read as it is
};

struct FileFacts {
  FileKind kind = FileKind::missing;
  /// Where the file is: the name with each link on the way followed (a
  /// relative one from its own directory). A name of one of the process's
  /// own open streams (/dev/stdout, /proc/self/fd/1) stays as it is, kind
  /// other.
  std::string place;
  std::uint64_t device = 0;  ///< with `inode`, what tells two files apart
  std::uint64_t inode = 0;
  unsigned permissions = 0;  ///< the permission bits (POSIX)
  long long owner = -1;      ///< the owning user and group (POSIX); -1 for none
  long long group = -1;
  std::uint64_t size = 0;  ///< of a regular file
};

/// Looks at what `name` names now, following every link, also to a file
/// that is missing (kind missing, no error).
int examineFile(const std::string& name, FileFacts& facts);

/// Creates the new file `name` (it must not exist) and opens it to write:
/// with the permission bits of `like` when given (the process's umask may
/// narrow them; nothing widens them later) and its owner and group where
/// this process may set them; as any new file otherwise.
int createFile(const std::string& name, const FileFacts* like, std::FILE*& file);

/// Before a write of `size` bytes to `file`, a large file written in large
/// blocks: sets room aside on the disk for the writes ahead, as the tool
/// does for its output (where the system can, and with plenty free).
/// Never fails; room that cannot be had is not set aside.
void setAsideRoom(std::FILE* file, std::size_t size);
/// Before `file` is closed: gives back the room set aside past its end.
/// Its bytes and size stay as they are.
void returnRoom(std::FILE* file);

/// Copies what `from` gives (standard input when it is empty; a FIFO, a
/// device, a stream) into the new file `to`, to its end. A stop event
/// (stopRequested) ends every wait in it, also one that begins just after
/// the event, with EINTR; else 0 or the error.
int copyStreamInto(const std::string& from, const std::string& to);

/// Opens the existing `name` to write into it as it is (a device, a FIFO, a
/// terminal; a name of one of the process's own streams writes to that
/// stream): never created, replaced or cut; a regular file is refused.
int openToWrite(const std::string& name, std::FILE*& file);

/// Makes a new directory that only this user may use inside `parent`, named
/// `prefix`, this process's id, a '-' and a unique ending; its name goes to
/// `made`.
int makePrivateDirectory(const std::string& parent, std::string_view prefix, std::string& made);
/// Removes the directories that makePrivateDirectory made in `parent` with
/// `prefix` for processes of this user that no longer run (a job killed
/// before it could remove its own).
void removeAbandonedDirectories(const std::string& parent, std::string_view prefix);
/// Removes `dir` and the plain files in it (a private directory holds no
/// more).
int removePrivateDirectory(const std::string& dir);

/// Makes `to` name the file `from` without copying it: a hard link to the
/// file `from` leads to (never to a link itself) where both lie on one file
/// system, else a symbolic link to its whole name (where the system allows
/// one); the last error when neither could be made.
int linkFile(const std::string& from, const std::string& to);

/// Makes `to` a second name of the file `from` (a hard link; never a
/// symbolic one).
int hardLink(const std::string& from, const std::string& to);

/// Renames `from` to `to`, replacing a file `to` in one step.
int renameInto(const std::string& from, const std::string& to);

/// The system's temporary directory (TMPDIR, TEMP, else the usual place).
std::string temporaryDirectory();

/// The directory the running program was loaded from, empty when unknown.
std::string programDirectory();

/// The file name of the tool as the system names programs ("veldrak", or
/// "veldrak.exe" on Windows).
std::string toolFileName();

}  // namespace platform
