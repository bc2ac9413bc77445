// Names of files go through the ANSI code page, as the C library takes them.
#include "platform/job_files.hpp"

#include <windows.h>

#include <cstdio>

#include "platform/job_wide_win32.hpp"

namespace platform {

int makePrivateDirectory(const std::string& parent, std::string_view prefix, std::string& made) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char unique[32];
    std::snprintf(unique, sizeof unique, "%lu%04X%02X", static_cast<unsigned long>(::GetCurrentProcessId()),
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

int linkFile(const std::string& from, const std::string& to) {
  if (::CreateHardLinkW(fileName(to).c_str(), fileName(from).c_str(), nullptr)) return 0;
  return lastError();
}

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

}  // namespace platform
