// The file service on Windows.
//
// How the system's errors map, GetLastError by GetLastError (the channel
// turns each FileError into the program's number by the table in
// runtime/file_errors.hpp):
//
//   error                              FileError
//   2   ERROR_FILE_NOT_FOUND           notFound (an open to write creates the file)
//   3   ERROR_PATH_NOT_FOUND           pathNotFound
//   267 ERROR_DIRECTORY                pathNotFound
//   5   ERROR_ACCESS_DENIED            accessDenied (a directory gives 5 as well)
//   32  ERROR_SHARING_VIOLATION        sharing
//   33  ERROR_LOCK_VIOLATION           sharing
//   19  ERROR_WRITE_PROTECT            readOnly
//   4   ERROR_TOO_MANY_OPEN_FILES      noHandles
//   112 ERROR_DISK_FULL                diskFull
//   39  ERROR_HANDLE_DISK_FULL         diskFull
//   123 ERROR_INVALID_NAME             badName
//   161 ERROR_BAD_PATHNAME             badName
//   206 ERROR_FILENAME_EXCED_RANGE     badName
//   21  ERROR_NOT_READY, 23 ERROR_CRC,
//   31  ERROR_GEN_FAILURE,
//   1117 ERROR_IO_DEVICE               io
//   any other                          other
//
// A WriteFile that succeeds but stores fewer bytes than asked (a disk that
// fills during the write) is reported as a short count, which the channel
// takes for a full disk. A read from a pipe whose writer has gone (109) is
// the end of the data, not an error. An existing file found by create (80,
// 183) is no error: someone was quicker, and it is opened as it is.
//
// Sharing: while the program holds a file open, others may read it but not
// write it, and it opens nothing that another program holds open for
// writing: that open fails with 32 (sharing).
#include "platform/files.hpp"

#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "platform/block_mover.hpp"

namespace platform {
namespace {

HANDLE winHandle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }
FileHandle fileHandle(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

FileError fromWinError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return FileError::notFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY: return FileError::pathNotFound;
    case ERROR_ACCESS_DENIED: return FileError::accessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return FileError::sharing;
    case ERROR_WRITE_PROTECT: return FileError::readOnly;
    case ERROR_TOO_MANY_OPEN_FILES: return FileError::noHandles;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return FileError::diskFull;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return FileError::badName;
    case ERROR_NOT_READY:
    case ERROR_CRC:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE: return FileError::io;
    default: return FileError::other;
  }
}

FileError lastError() { return fromWinError(::GetLastError()); }

// Names are UTF-8 bytes; one that is not cannot name a file here.
bool toWide(const std::string& name, std::wstring& wide) {
  wide.clear();
  if (name.empty()) return true;
  const int size = static_cast<int>(name.size());
  int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<std::size_t>(n));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), size, wide.data(), n);
  return true;
}

std::string toUtf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string bytes(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, bytes.data(), n, nullptr, nullptr);
  return bytes;
}

FileIdentity identityOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return {};
  unsigned long long index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return {true, info.dwVolumeSerialNumber, index};
}

TransferResult readOnce(HANDLE handle, char* data, std::size_t size) {
  DWORD n = 0;
  if (::ReadFile(handle, data, static_cast<DWORD>(size), &n, nullptr)) return {n, FileError::none};
  DWORD error = ::GetLastError();
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {0, FileError::none};
  return {0, fromWinError(error)};
}

TransferResult writeBlock(HANDLE handle, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    DWORD n = 0;
    if (!::WriteFile(handle, data + done, static_cast<DWORD>(size - done), &n, nullptr)) return {done, lastError()};
    if (n == 0) break;  // no progress: the short count tells
    done += n;
  }
  return {done, FileError::none};
}

TransferResult moveBlock(FileHandle handle, char* readInto, const char* writeFrom, std::size_t size) {
  return writeFrom != nullptr ? writeBlock(winHandle(handle), writeFrom, size)
                              : readOnce(winHandle(handle), readInto, size);
}

constexpr MoverSystem kMoverSystem{moveBlock};

class Win32FileService final : public MovingFileService {
 public:
  Win32FileService() : MovingFileService(kMoverSystem) {}

  std::string fullName(const std::string& name) override {
    std::wstring wide;
    if (!toWide(name, wide)) return name;
    DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return name;
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size()) return name;
    full.resize(n);
    // The system matches names without regard to case, and so does this.
    for (wchar_t& c : full)
      if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return toUtf8(full);
  }

  FileIdentity identify(const std::string& name) override {
    std::wstring wide;
    if (!toWide(name, wide)) return {};
    // No data access asked: this opens even a file that others hold without
    // sharing, and blocks nobody.
    HANDLE h = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    FileIdentity identity = identityOf(h);
    ::CloseHandle(h);
    return identity;
  }

  OpenResult openRead(const std::string& name) override { return open(name, GENERIC_READ); }

  OpenResult openWrite(const std::string& name) override { return open(name, GENERIC_WRITE); }

  FileError create(const std::string& name) override {
    std::wstring wide;
    if (!toWide(name, wide)) return FileError::badName;
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return FileError::none;
      return fromWinError(error);
    }
    if (!::CloseHandle(h)) return lastError();
    return FileError::none;
  }

  TransferResult read(FileHandle handle, char* data, std::size_t size) override {
    return readOnce(winHandle(handle), data, size);
  }

  TransferResult write(FileHandle handle, const char* data, std::size_t size) override {
    return writeBlock(winHandle(handle), data, size);
  }

  std::uint64_t sizeOf(FileHandle handle) override {
    LARGE_INTEGER size{};
    if (::GetFileType(winHandle(handle)) != FILE_TYPE_DISK || !::GetFileSizeEx(winHandle(handle), &size))
      return kUnknownSize;
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  FileError truncate(FileHandle handle) override {
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(winHandle(handle), start, nullptr, FILE_BEGIN)) return lastError();
    if (!::SetEndOfFile(winHandle(handle))) return lastError();
    return FileError::none;
  }

  FileError close(FileHandle handle) override {
    forget(handle);  // waits for a transfer under way
    if (!::CloseHandle(winHandle(handle))) return lastError();
    return FileError::none;
  }

 private:
  OpenResult open(const std::string& name, DWORD access) {
    std::wstring wide;
    if (!toWide(name, wide)) return {kNoFile, FileError::badName, false, {}};
    HANDLE h =
        ::CreateFileW(wide.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {kNoFile, lastError(), false, {}};
    // Only a disk file can be truncated, and only one gets a mover: reading ahead
    // from a pipe or a device would take bytes from someone else.
    const bool disk = ::GetFileType(h) == FILE_TYPE_DISK;
    OpenResult result{fileHandle(h), FileError::none, disk, identityOf(h)};
    if (disk) allowMover(result.handle);
    return result;
  }
};

}  // namespace

FileService& systemFileService() {
  static Win32FileService files;
  return files;
}

}  // namespace platform
