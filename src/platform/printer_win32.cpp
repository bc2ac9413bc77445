// The printer on Windows: the first printer device, LPT1, where it exists
// (a port, or a network printer mapped to it), else the default printer
// through the spooler, fed as one document of raw bytes for the whole run.
// Every failure is silent: what cannot be printed is dropped.
//
// The spooler's functions are loaded from the system directory when the
// first echo needs them: the spooler's library brings the window system
// along, which a run that never prints has no use for.
#include "platform/printer.hpp"

#include <windows.h>
#include <winspool.h>

#include <string>

namespace platform {
namespace {

enum class PrinterState { notStarted, port, spooler, lost };
PrinterState gState = PrinterState::notStarted;
HANDLE gPort = INVALID_HANDLE_VALUE;
HANDLE gPrinter = nullptr;

struct Spooler {
  BOOL(WINAPI* getDefaultPrinter)(LPWSTR, LPDWORD) = nullptr;
  BOOL(WINAPI* openPrinter)(LPWSTR, LPHANDLE, LPPRINTER_DEFAULTSW) = nullptr;
  DWORD(WINAPI* startDoc)(HANDLE, DWORD, LPBYTE) = nullptr;
  BOOL(WINAPI* startPage)(HANDLE) = nullptr;
  BOOL(WINAPI* writePrinter)(HANDLE, LPVOID, DWORD, LPDWORD) = nullptr;
  BOOL(WINAPI* endPage)(HANDLE) = nullptr;
  BOOL(WINAPI* endDoc)(HANDLE) = nullptr;
  BOOL(WINAPI* closePrinter)(HANDLE) = nullptr;
};
Spooler gSpooler;

template <class Function>
bool find(HMODULE library, const char* name, Function& function) {
  FARPROC found = ::GetProcAddress(library, name);
  // Through the generic function type: the documented signature is the
  // one the library exports under this name.
  function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
  return found != nullptr;
}

// Loads the spooler's library by its full name in the system directory, so
// no file of the same name elsewhere is taken for it.
bool loadSpooler() {
  wchar_t directory[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(directory, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  std::wstring name(directory, n);
  name += L"\\winspool.drv";
  HMODULE library = ::LoadLibraryW(name.c_str());
  if (library == nullptr) return false;
  Spooler s;
  if (find(library, "GetDefaultPrinterW", s.getDefaultPrinter) && find(library, "OpenPrinterW", s.openPrinter) &&
      find(library, "StartDocPrinterW", s.startDoc) && find(library, "StartPagePrinter", s.startPage) &&
      find(library, "WritePrinter", s.writePrinter) && find(library, "EndPagePrinter", s.endPage) &&
      find(library, "EndDocPrinter", s.endDoc) && find(library, "ClosePrinter", s.closePrinter)) {
    gSpooler = s;
    return true;
  }
  ::FreeLibrary(library);
  return false;
}

bool openPort() {
  gPort = ::CreateFileW(L"LPT1", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return gPort != INVALID_HANDLE_VALUE;
}

bool openSpooler() {
  if (!loadSpooler()) return false;
  DWORD size = 0;
  gSpooler.getDefaultPrinter(nullptr, &size);
  if (size == 0) return false;
  std::wstring name(size, L'\0');
  if (!gSpooler.getDefaultPrinter(name.data(), &size)) return false;
  if (!gSpooler.openPrinter(name.data(), &gPrinter, nullptr)) {
    gPrinter = nullptr;
    return false;
  }
  wchar_t title[] = L"VELDRAK";
  wchar_t type[] = L"RAW";
  DOC_INFO_1W document{title, nullptr, type};
  if (gSpooler.startDoc(gPrinter, 1, reinterpret_cast<BYTE*>(&document)) == 0) {
    gSpooler.closePrinter(gPrinter);
    gPrinter = nullptr;
    return false;
  }
  gSpooler.startPage(gPrinter);
  return true;
}

void start() {
  if (openPort())
    gState = PrinterState::port;
  else if (openSpooler())
    gState = PrinterState::spooler;
  else
    gState = PrinterState::lost;
}

bool writePort(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    if (!::WriteFile(gPort, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) || n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

bool writeSpooler(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    if (!gSpooler.writePrinter(gPrinter, const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()), &n) ||
        n == 0)
      return false;
    bytes.remove_prefix(n);
  }
  return true;
}

}  // namespace

void printerWrite(std::string_view bytes) {
  if (gState == PrinterState::notStarted) start();
  bool ok = true;
  if (gState == PrinterState::port)
    ok = writePort(bytes);
  else if (gState == PrinterState::spooler)
    ok = writeSpooler(bytes);
  if (!ok) gState = PrinterState::lost;  // the printer is gone; the echo with it
}

void closePrinter() {
  if (gPort != INVALID_HANDLE_VALUE) ::CloseHandle(gPort);
  gPort = INVALID_HANDLE_VALUE;
  if (gPrinter != nullptr) {
    // The document ends here even when a write failed: what went is printed.
    gSpooler.endPage(gPrinter);
    gSpooler.endDoc(gPrinter);
    gSpooler.closePrinter(gPrinter);
  }
  gPrinter = nullptr;
  if (gState != PrinterState::notStarted) gState = PrinterState::lost;
}

}  // namespace platform
