#include "platform/job_child.hpp"

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/job_stop.hpp"
#include "platform/wide_text_win32.hpp"

namespace platform {

namespace {

// A job object that ends every process in it once this process is gone;
// nullptr where none can be made. Its handle is never closed.
HANDLE jobObject() {
  static HANDLE job = []() -> HANDLE {
    HANDLE made = ::CreateJobObjectW(nullptr, nullptr);
    if (made == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      ::CloseHandle(made);
      return nullptr;
    }
    return made;
  }();
  return job;
}

}  // namespace

int startChild(const std::string& program, const std::vector<std::string>& arguments, const std::string& dir,
               ChildProcess& child) {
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
  for (const std::string& a : arguments) line += L" " + toWide(a, inputCodePage());
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = nul;
  start.hStdOutput = writeEnd;
  start.hStdError = writeEnd;
  // The tool runs without the user's console (it would clear it, and take
  // its keys): on a console of its own that no window shows. A break is
  // asked for through an event it inherits, named in its environment.
  HANDLE breakEvent = ::CreateEventW(&inherit, TRUE, FALSE, nullptr);
  if (breakEvent == nullptr) {
    int e = lastError();
    ::CloseHandle(readEnd);
    ::CloseHandle(writeEnd);
    ::CloseHandle(nul);
    return e;
  }
  std::wstring number = std::to_wstring(reinterpret_cast<std::uintptr_t>(breakEvent));
  ::SetEnvironmentVariableW(L"VELDRAK_BREAK_EVENT", number.c_str());
  PROCESS_INFORMATION info{};
  std::wstring where = fileName(dir);
  BOOL made = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                               nullptr, where.c_str(), &start, &info);
  int e = made ? 0 : lastError();
  ::SetEnvironmentVariableW(L"VELDRAK_BREAK_EVENT", nullptr);
  ::CloseHandle(writeEnd);
  ::CloseHandle(nul);
  if (!made) {
    ::CloseHandle(readEnd);
    ::CloseHandle(breakEvent);
    return e;
  }
  child.breakEvent = reinterpret_cast<std::intptr_t>(breakEvent);
  // The tool ends with its job, however the job ends: where the system lets
  // it join the job object, which goes with the job's last handle.
  if (HANDLE job = jobObject(); job != nullptr) ::AssignProcessToJobObject(job, info.hProcess);
  ::ResumeThread(info.hThread);
  ::CloseHandle(info.hThread);
  child.process = reinterpret_cast<std::intptr_t>(info.hProcess);
  child.output = reinterpret_cast<std::intptr_t>(readEnd);
  return 0;
}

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
      DWORD want = available < sizeof buffer ? available : static_cast<DWORD>(sizeof buffer);
      if (!::ReadFile(pipe, buffer, want, &got, nullptr))
        return ::GetLastError() == ERROR_BROKEN_PIPE ? ReadResult::end : ReadResult::failed;
      out.append(buffer, got);
      return ReadResult::data;
    }
    if (waited >= timeoutMs || stopRequested()) return ReadResult::timeout;
    ::Sleep(10);
  }
}

int waitChild(ChildProcess& child, int& exitCode) {
  if (child.output != -1) ::CloseHandle(reinterpret_cast<HANDLE>(child.output));
  child.output = -1;
  HANDLE process = reinterpret_cast<HANDLE>(child.process);
  if (::WaitForSingleObject(process, INFINITE) == WAIT_FAILED) return lastError();
  DWORD code = 0;
  int e = ::GetExitCodeProcess(process, &code) ? 0 : lastError();
  ::CloseHandle(process);
  child.process = -1;
  if (child.breakEvent != -1) ::CloseHandle(reinterpret_cast<HANDLE>(child.breakEvent));
  child.breakEvent = -1;
  exitCode = static_cast<int>(code & 0xFF);
  return e;
}

int interruptChild(const ChildProcess& child) {
  if (child.breakEvent == -1) return ERROR_INVALID_HANDLE;
  return ::SetEvent(reinterpret_cast<HANDLE>(child.breakEvent)) ? 0 : lastError();
}

int endChild(const ChildProcess& child) {
  return ::TerminateProcess(reinterpret_cast<HANDLE>(child.process), 130) ? 0 : lastError();
}

}  // namespace platform
