// Names of files go through the ANSI code page, as the C library takes them.
#include "platform/job_files.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/job_stop.hpp"
#include "platform/wide_text_win32.hpp"

namespace platform {

namespace {

// Opens `name` for `access` as it is (a device's name such as NUL or CON
// included); INVALID_HANDLE_VALUE when it cannot be.
HANDLE openExisting(const std::string& name, DWORD access) {
  return ::CreateFileW(fileName(name).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

int fileOf(HANDLE h, std::FILE*& file) {
  int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(h);
    return ERROR_TOO_MANY_OPEN_FILES;
  }
  file = ::_fdopen(fd, "wb");
  if (file != nullptr) return 0;
  ::_close(fd);
  return ERROR_TOO_MANY_OPEN_FILES;
}

}  // namespace

int examineFile(const std::string& name, FileFacts& facts) {
  facts = FileFacts{};
  facts.place = name;
  HANDLE h = openExisting(name, 0);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = ::GetLastError();
    return e == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(e);
  }
  DWORD type = ::GetFileType(h);
  BY_HANDLE_FILE_INFORMATION info{};
  if (type == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info)) {
    facts.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::directory : FileKind::regular;
    facts.device = info.dwVolumeSerialNumber;
    facts.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  } else {
    // NUL, CON, a pipe: no file of the disk.
    facts.kind = FileKind::other;
    facts.device = ~std::uint64_t{0};
    facts.inode = reinterpret_cast<std::uintptr_t>(h);
  }
  ::CloseHandle(h);
  return 0;
}

int createFile(const std::string& name, const FileFacts*, std::FILE*& file) {
  HANDLE h = ::CreateFileW(fileName(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError();
  return fileOf(h, file);
}

int openToWrite(const std::string& name, std::FILE*& file) {
  HANDLE h = openExisting(name, GENERIC_WRITE);
  if (h == INVALID_HANDLE_VALUE) return lastError();
  if (::GetFileType(h) == FILE_TYPE_DISK) {
    // A file came in the device's place: it is not written over.
    ::CloseHandle(h);
    return ERROR_FILE_EXISTS;
  }
  return fileOf(h, file);
}

void removeAbandonedDirectories(const std::string&, std::string_view) {
  // Left alone on Windows: a killed job's tool ends with it (a job object),
  // and under wine a job that looked at another's directory made the other
  // lose its working files (seen with two jobs on one table in one
  // directory), so no job touches a directory not its own.
}

int copyStreamInto(const std::string& from, const std::string& to) {
  std::FILE* in = from.empty() ? stdin : ::_wfopen(fileName(from).c_str(), L"rb");
  if (in == nullptr) return errno;
  std::FILE* out = ::_wfopen(fileName(to).c_str(), L"wbx");
  int result = out == nullptr ? errno : 0;
  std::vector<char> buffer(std::size_t{1} << 20);
  while (result == 0) {
    std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
    if (got == 0) {
      if (std::ferror(in)) result = stopRequested() ? EINTR : EIO;
      break;
    }
    if (std::fwrite(buffer.data(), 1, got, out) != got) result = errno != 0 ? errno : ENOSPC;
  }
  if (in != stdin) std::fclose(in);
  if (out != nullptr && std::fclose(out) != 0 && result == 0) result = errno;
  if (result == 0 && stopRequested()) result = EINTR;
  return result;
}

int makePrivateDirectory(const std::string& parent, std::string_view prefix, std::string& made) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char unique[32];
    std::snprintf(unique, sizeof unique, "%lu-%04X%02X", static_cast<unsigned long>(::GetCurrentProcessId()),
                  static_cast<unsigned>(::GetTickCount() & 0xFFFF), counter++ & 0xFF);
    std::string name = parent + "\\" + std::string(prefix) + unique;
    if (::CreateDirectoryW(fileName(name).c_str(), nullptr)) {
      made = name;
      return 0;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return lastError();
  }
  return ERROR_ALREADY_EXISTS;
}

int removePrivateDirectory(const std::string& dir) {
  WIN32_FIND_DATAW found;
  std::wstring wide = fileName(dir);
  HANDLE find = ::FindFirstFileW((wide + L"\\*").c_str(), &found);
  int result = 0;
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if (!::DeleteFileW((wide + L"\\" + name).c_str())) result = lastError();
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
  }
  if (!::RemoveDirectoryW(wide.c_str()) && result == 0) result = lastError();
  return result;
}

int hardLink(const std::string& from, const std::string& to) {
  return ::CreateHardLinkW(fileName(to).c_str(), fileName(from).c_str(), nullptr) ? 0 : lastError();
}

int linkFile(const std::string& from, const std::string& to) { return hardLink(from, to); }

int renameInto(const std::string& from, const std::string& to) {
  return ::MoveFileExW(fileName(from).c_str(), fileName(to).c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : lastError();
}

std::string temporaryDirectory() {
  wchar_t path[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, path);
  if (n == 0 || n > MAX_PATH) return ".";
  std::wstring wide(path, n);
  while (!wide.empty() && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
  return fromWide(wide, CP_ACP);
}

std::string programDirectory() {
  wchar_t path[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n == MAX_PATH) return {};
  std::wstring wide(path, n);
  std::size_t slash = wide.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::string() : fromWide(wide.substr(0, slash), CP_ACP);
}

std::string toolFileName() { return "veldrak.exe"; }

// No room is set aside here without writing it.
void setAsideRoom(std::FILE* /*file*/, std::size_t /*size*/) {}
void returnRoom(std::FILE* /*file*/) {}

}  // namespace platform
