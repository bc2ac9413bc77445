/*
 * Converts text between a code page and UTF-16 by calling the system twice, first to measure, then
 * to fill a string of that size.
 */
#include "platform/wide_text_win32.hpp"

namespace platform {

UINT inputCodePage() {
  UINT page = ::GetConsoleCP();
  return page != 0 ? page : ::GetOEMCP();
}

std::wstring toWide(std::string_view text, UINT page) {
  if (text.empty()) return {};
  int n = ::MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  // The explicit input length means n counts no terminator: two UTF-8 bytes for é give n = 1.
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string fromWide(std::wstring_view wide, UINT page) {
  if (wide.empty()) return {};
  // Characters the page lacks are replaced without an error, so a round trip can lose text.
  int n = ::WideCharToMultiByte(page, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string bytes(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(page, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), n, nullptr, nullptr);
  return bytes;
}

}  // namespace platform
