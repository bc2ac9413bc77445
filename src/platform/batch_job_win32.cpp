// The batch job's services on Windows. Names of files go through the ANSI
// code page, as the C library takes them; the column names through the
// console's input code page, in which the tool reads its command line.
#include "platform/batch_job.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace platform {

namespace {

// latchStop sets this on a thread the system makes for the handler, hence atomic. Nothing clears
// it: after a stop, readOutput returns timeout as soon as it finds no data.
std::atomic<bool> gStopRequested{false};

UINT userCodePage() {
  UINT page = ::GetConsoleCP();
  return page != 0 ? page : ::GetOEMCP();
}

// The first call gives the length, the second converts. Empty text returns early because the call
// rejects a length of 0, so an empty result means empty input or a failed conversion.
std::wstring toWide(std::string_view text, UINT page) {
  if (text.empty()) return {};
  int n = ::MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string fromWide(const std::wstring& wide, UINT page) {
  if (wide.empty()) return {};
  int n = ::WideCharToMultiByte(page, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string bytes(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(page, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), n, nullptr, nullptr);
  return bytes;
}

std::wstring fileName(const std::string& name) { return toWide(name, CP_ACP); }

int lastError() { return static_cast<int>(::GetLastError()); }

// TRUE keeps the system's default handler from ending the program on Ctrl+C or Ctrl+Break; FALSE
// passes other events on to the next handler.
BOOL WINAPI latchStop(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: gStopRequested = true; return TRUE;
    default: return FALSE;
  }
}

// The code page an encoding's name stands for; 0 for a name not known.
UINT codePageOf(const std::string& encoding) {
  // Case, hyphens and underscores do not count: "ISO_8859-15" becomes "iso885915", which leaves
  // the digits "15" and gives 28590 + 15 = 28605.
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
    // At most five digits keep atoi within the range of int.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 5) return 0;
    UINT n = static_cast<UINT>(std::atoi(digits.c_str()));
    return p == "iso8859" ? 28590 + n : n;
  }
  return 0;
}

}  // namespace

// Puts both output streams of the child on one pipe. On success the caller holds the process
// handle and the read end until waitChild; on failure `child` is left as it was.
int startChild(const std::string& program, const std::vector<std::string>& arguments, const std::string& dir,
               ChildProcess& child) {
  // Both ends start out inheritable, and the read end is then taken out again: a child holding a
  // reader of its own pipe would never see it break.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return lastError();
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul =
      ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  if (nul == INVALID_HANDLE_VALUE) {
    int e = lastError();
    ::CloseHandle(readEnd);
    ::CloseHandle(writeEnd);
    return e;
  }
  // The tool takes its tail as typed: each argument after one blank, no quotes.
  std::wstring line = L"\"" + fileName(program) + L"\"";
  for (const std::string& a : arguments) line += L" " + toWide(a, userCodePage());
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = nul;
  start.hStdOutput = writeEnd;
  start.hStdError = writeEnd;
  PROCESS_INFORMATION info{};
  std::wstring where = fileName(dir);
  // With no application name given, the system takes the program from the quoted first word.
  // CreateProcessW may write into the line, so it gets the string's own buffer.
  BOOL made = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, where.c_str(), &start, &info);
  // Saved before CloseHandle can change the error code. This program's write end must be closed
  // even on success: while it is open, readOutput never meets ERROR_BROKEN_PIPE.
  int e = made ? 0 : lastError();
  ::CloseHandle(writeEnd);
  ::CloseHandle(nul);
  if (!made) {
    ::CloseHandle(readEnd);
    return e;
  }
  ::CloseHandle(info.hThread);
  child.process = reinterpret_cast<std::intptr_t>(info.hProcess);
  child.output = reinterpret_cast<std::intptr_t>(readEnd);
  return 0;
}

// Appends at most 4096 bytes a call, so the caller repeats it until the end. Waiting bytes come
// before a timeout or a stop. Time is counted in sleeps: with timeoutMs 25 the pipe is looked at
// with `waited` at 0, 10, 20 and 30, and the last look gives up.
ReadResult readOutput(ChildProcess& child, std::string& out, int timeoutMs) {
  HANDLE pipe = reinterpret_cast<HANDLE>(child.output);
  // An anonymous pipe cannot be waited on: it is looked at every 10 ms.
  for (int waited = 0;; waited += 10) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
      return ::GetLastError() == ERROR_BROKEN_PIPE ? ReadResult::end : ReadResult::failed;
    if (available > 0) {
      char buffer[4096];
      DWORD got = 0;
      // Asking for no more than the pipe holds keeps ReadFile from blocking.
      DWORD want = available < sizeof buffer ? available : static_cast<DWORD>(sizeof buffer);
      if (!::ReadFile(pipe, buffer, want, &got, nullptr))
        return ::GetLastError() == ERROR_BROKEN_PIPE ? ReadResult::end : ReadResult::failed;
      out.append(buffer, got);
      return ReadResult::data;
    }
    if (waited >= timeoutMs || gStopRequested) return ReadResult::timeout;
    ::Sleep(10);
  }
}

// The read end is closed before the wait, which has no time limit: a child writing into a full
// pipe that nobody reads would never end.
int waitChild(ChildProcess& child, int& exitCode) {
  if (child.output != -1) ::CloseHandle(reinterpret_cast<HANDLE>(child.output));
  child.output = -1;
  HANDLE process = reinterpret_cast<HANDLE>(child.process);
  if (::WaitForSingleObject(process, INFINITE) == WAIT_FAILED) return lastError();
  DWORD code = 0;
  int e = ::GetExitCodeProcess(process, &code) ? 0 : lastError();
  ::CloseHandle(process);
  child.process = -1;
  // Only the low eight bits are kept: 0x103 becomes 3.
  exitCode = static_cast<int>(code & 0xFF);
  return e;
}

int interruptChild(const ChildProcess&) {
  // The child shares the console: a break event reaches it (and this
  // program, which only latches it).
  return ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0) ? 0 : lastError();
}

// Does not wait for the process to be gone; waitChild is still needed for that and to close the
// handle.
int endChild(const ChildProcess& child) {
  return ::TerminateProcess(reinterpret_cast<HANDLE>(child.process), 130) ? 0 : lastError();
}

// Must come before interruptChild, whose break event goes to all processes on the console and
// would otherwise end this program too.
void watchStopEvents() { ::SetConsoleCtrlHandler(latchStop, TRUE); }

bool stopRequested() { return gStopRequested; }

// CreateDirectoryW fails on an existing name, so success means the directory was made here.
// Process 1234 with a tick count of 0x1ABCD and counter 5 gives the ending "1234ABCD05". The
// counter moves on with each attempt, so a taken name is followed by a different one; any other
// error returns at once.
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

// Deletes the files directly inside, then the directory; subdirectories are not entered and make
// it fail. A failed deletion does not stop the loop, and the last such error is returned ahead of
// RemoveDirectoryW's.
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

// Fails when `to` exists, where renameInto replaces it.
int linkFile(const std::string& from, const std::string& to) {
  if (::CreateHardLinkW(fileName(to).c_str(), fileName(from).c_str(), nullptr)) return 0;
  return lastError();
}

int renameInto(const std::string& from, const std::string& to) {
  return ::MoveFileExW(fileName(from).c_str(), fileName(to).c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : lastError();
}

int removeFile(const std::string& name) {
  if (::DeleteFileW(fileName(name).c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND) return 0;
  return lastError();
}

std::string temporaryDirectory() {
  wchar_t path[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, path);
  // When the buffer is too small, the call returns the size it needs, which is above MAX_PATH.
  if (n == 0 || n > MAX_PATH) return ".";
  std::wstring wide(path, n);
  while (!wide.empty() && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
  return fromWide(wide, CP_ACP);
}

std::string programDirectory() {
  wchar_t path[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A length equal to the buffer's size means the path was cut off.
  if (n == 0 || n == MAX_PATH) return {};
  std::wstring wide(path, n);
  std::size_t slash = wide.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::string() : fromWide(wide.substr(0, slash), CP_ACP);
}

std::string toolFileName() { return "veldrak.exe"; }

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

// Ignores the arguments passed in and encodes the wide ones in the user's code page, the page from
// which startChild and toEncoding decode.
std::vector<std::string> programArguments(int, char**) {
  int argc = 0;
  wchar_t** argv = nullptr;
  wchar_t** env = nullptr;
  StartupInfo info{0};
  std::vector<std::string> args;
  if (__wgetmainargs(&argc, &argv, &env, 0, &info) != 0 || argv == nullptr) return args;
  for (int i = 1; i < argc; ++i) args.push_back(fromWide(argv[i], userCodePage()));
  return args;
}

// Converts through UTF-16, from the user's code page to the named one. `out` changes only on
// success.
int toEncoding(std::string_view text, const std::string& encoding, std::string& out) {
  UINT page = codePageOf(encoding);
  CPINFO known;
  if (page == 0 || !::GetCPInfo(page, &known)) return ERROR_INVALID_PARAMETER;
  std::wstring wide;
  if (!text.empty()) {
    // Malformed bytes fail in this first call, so the second does without the flag.
    int n = ::MultiByteToWideChar(userCodePage(), MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                  nullptr, 0);
    if (n <= 0) return lastError();
    wide.resize(static_cast<std::size_t>(n));
    ::MultiByteToWideChar(userCodePage(), 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  }
  if (wide.empty()) {
    out.clear();
    return 0;
  }
  BOOL defaulted = FALSE;
  // For UTF-8 the system refuses a pointer for `defaulted`, so the flag makes unpaired surrogates
  // fail instead. For other pages WC_NO_BEST_FIT_CHARS stops look-alike replacements, and
  // `defaulted` reports a character the page lacks.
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
