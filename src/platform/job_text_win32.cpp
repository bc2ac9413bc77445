// The column names go through the console's input code page, in which the
// tool reads its command line.
#include "platform/job_text.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cctype>
#include <cstdlib>

#include "platform/wide_text_win32.hpp"

namespace platform {

namespace {

// The code page an encoding's name stands for; 0 for a name not known.
UINT codePageOf(const std::string& encoding) {
  std::string name;
  for (char c : encoding)
    if (c != '-' && c != '_') name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "utf8") return CP_UTF8;
  if (name == "ascii" || name == "usascii") return 20127;
  if (name == "latin1") return 28591;
  for (const char* prefix : {"windows", "cp", "ibm", "iso8859"}) {
    std::string p = prefix;
    if (name.compare(0, p.size(), p) != 0 || name.size() == p.size()) continue;
    std::string digits = name.substr(p.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 5) return 0;
    UINT n = static_cast<UINT>(std::atoi(digits.c_str()));
    return p == "iso8859" ? 28590 + n : n;
  }
  return 0;
}

}  // namespace

void keepStandardStreams() {}

bool errorIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void binaryStandardStreams() {
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
}

}  // namespace platform

// The C library's wide arguments, as it split the command line.
struct StartupInfo {
  int newMode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expandWildcards, StartupInfo* info);

namespace platform {

std::vector<std::string> programArguments(int, char**) {
  int argc = 0;
  wchar_t** argv = nullptr;
  wchar_t** env = nullptr;
  StartupInfo info{0};
  std::vector<std::string> args;
  if (__wgetmainargs(&argc, &argv, &env, 0, &info) != 0 || argv == nullptr) return args;
  for (int i = 1; i < argc; ++i) args.push_back(fromWide(argv[i], inputCodePage()));
  return args;
}

int toEncoding(std::string_view text, const std::string& encoding, std::string& out) {
  UINT page = codePageOf(encoding);
  CPINFO known;
  if (page == 0 || !::GetCPInfo(page, &known)) return ERROR_INVALID_PARAMETER;
  std::wstring wide;
  if (!text.empty()) {
    int n = ::MultiByteToWideChar(inputCodePage(), MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                  nullptr, 0);
    if (n <= 0) return lastError();
    wide.resize(static_cast<std::size_t>(n));
    ::MultiByteToWideChar(inputCodePage(), 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  }
  if (wide.empty()) {
    out.clear();
    return 0;
  }
  BOOL defaulted = FALSE;
  bool utf8 = page == CP_UTF8;
  DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  int size = static_cast<int>(wide.size());
  int n = ::WideCharToMultiByte(page, flags, wide.data(), size, nullptr, 0, nullptr, utf8 ? nullptr : &defaulted);
  if (n <= 0) return lastError();
  std::string bytes(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(page, flags, wide.data(), size, bytes.data(), n, nullptr, utf8 ? nullptr : &defaulted);
  if (defaulted) return ERROR_NO_UNICODE_TRANSLATION;
  out = bytes;
  return 0;
}

}  // namespace platform
