// The Windows text conversions that the tool's and the batch job's services
// share: bytes of a code page to UTF-16 and back, the names of files (ANSI
// code page), and the console's input code page in which the user types (the
// output code page, in which the screen shows the user's text, is
// console.hpp's userCodePage).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace platform {

/// The console's input code page; the OEM one without a console.
UINT inputCodePage();

/// `text` of code page `page` as UTF-16; empty when it cannot be converted.
std::wstring toWide(std::string_view text, UINT page);
/// `wide` in code page `page`; empty when it cannot be converted.
std::string fromWide(std::wstring_view wide, UINT page);

/// A file's name as the C library takes it (the ANSI code page) in UTF-16.
inline std::wstring fileName(const std::string& name) { return toWide(name, CP_ACP); }

/// The calling thread's last error as an error code.
inline int lastError() { return static_cast<int>(::GetLastError()); }

}  // namespace platform
