// The files of a batch job: its private working directory, links and
// renames, and where the system keeps temporary files and the tool. Every
// call that can fail reports 0 for done, else the system's error code.
#pragma once

#include <string>
#include <string_view>

namespace platform {

/// Makes a new directory that only this user may use, named `prefix` and a
/// unique ending, inside `parent`; its name goes to `made`.
int makePrivateDirectory(const std::string& parent, std::string_view prefix, std::string& made);
/// Removes `dir` and the plain files in it (a private directory holds no
/// more).
int removePrivateDirectory(const std::string& dir);

/// Makes `to` name the file `from` without copying it: a hard link where
/// both lie on one file system, else a symbolic link to the whole name of
/// `from` (where the system allows one); the last error when neither could
/// be made.
int linkFile(const std::string& from, const std::string& to);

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
