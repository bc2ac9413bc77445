// The process's surroundings on Windows.
//
// Windows hands a program its command line as one text; the tail is what
// follows the program's name there, converted to bytes in the code page the
// user types in (the console's input code page), as the old system handed
// it over.
#include "platform/process.hpp"

#include <windows.h>

#include <cwchar>
#include <initializer_list>
#include <string>

#include "platform/wide_text_win32.hpp"

namespace platform {

namespace {

// The program's name as the command line has it: up to the closing quote
// when it starts with one, else up to the first blank or tab.
const wchar_t* afterProgramName(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
    return line;
  }
  while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  return line;
}

}  // namespace

void nullMissingStandardStreams() {
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE h = ::GetStdHandle(which);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) continue;
    // Kept open for the life of the process, as a standard handle is.
    HANDLE nowhere = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (nowhere != INVALID_HANDLE_VALUE) ::SetStdHandle(which, nowhere);
  }
}

std::string commandLineTail(int, char**) {
  const wchar_t* tail = afterProgramName(::GetCommandLineW());
  return fromWide(tail, inputCodePage());
}

std::vector<std::string_view> environmentStrings() {
  // Converted once, in the code page of what the user types.
  static std::vector<std::string> strings = [] {
    std::vector<std::string> all;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (block == nullptr) return all;
    const UINT page = inputCodePage();
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1)
      all.push_back(fromWide(entry, page));
    ::FreeEnvironmentStringsW(block);
    return all;
  }();
  return {strings.begin(), strings.end()};
}

LocalTime localTime() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  LocalTime t;
  t.year = now.wYear;
  t.month = now.wMonth;
  t.day = now.wDay;
  t.hour = now.wHour;
  t.minute = now.wMinute;
  t.second = now.wSecond;
  t.hundredths = now.wMilliseconds / 10;
  return t;
}

std::uint16_t codeArea() {
  auto address = reinterpret_cast<std::uintptr_t>(&codeArea);
  return static_cast<std::uint16_t>(address >> 12);
}

}  // namespace platform
