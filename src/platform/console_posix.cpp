/*
 * Answers questions about the controlling terminal on POSIX and writes to standard output. The
 * window size is asked of /dev/tty, so redirected streams do not change it. userCodePage first
 * takes the word of the environment variables through terminalIsUtf8, then asks the locale, and
 * fills its table only for a character set other than UTF-8.
 */
#include "platform/console.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include "platform/write_all_posix.hpp"

namespace platform {
namespace {

bool sizeOf(int fd, ScreenSize& size) {
  struct winsize ws {};
  // A terminal may report 0 for a size it does not know; the caller then keeps 80 x 25.
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  size.columns = ws.ws_col;
  size.rows = ws.ws_row;
  return true;
}

}  // namespace

bool isConsole(int descriptor) {
  // The system answers for the controlling terminal only; another terminal,
  // or any when there is no controlling one, is not the console.
  return ::isatty(descriptor) == 1 && ::tcgetsid(descriptor) != -1;
}

ScreenSize screenSize() {
  ScreenSize size;
  int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    ScreenSize fromTty;
    if (sizeOf(tty, fromTty)) size = fromTty;
    ::close(tty);
  }
  return size;
}

void writeOut(std::string_view bytes) { writeAll(1, bytes.data(), bytes.size()); }

bool terminalIsUtf8() {
  // The first variable that is set and not empty decides alone: LC_ALL=C gives false even with
  // LANG=en_US.UTF-8.
  const char* vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* var : vars) {
    const char* value = std::getenv(var);
    if (value == nullptr || *value == '\0') continue;
    return std::strstr(value, "UTF-8") != nullptr || std::strstr(value, "utf8") != nullptr ||
           std::strstr(value, "utf-8") != nullptr || std::strstr(value, "UTF8") != nullptr;
  }
  return false;
}

UserCodePage userCodePage() {
  UserCodePage page;
  page.utf8 = terminalIsUtf8();
  if (page.utf8) return page;
  // The locale of the settings, looked at on this thread only: the program's
  // own locale stays "C".
  locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) {
    page.utf8 = false;
    return page;
  }
  const std::string_view codeset = ::nl_langinfo_l(CODESET, locale);
  page.utf8 = codeset == "UTF-8";
  if (!page.utf8) {
    // mbrtowc goes by the thread's locale, so the former one is put back after the loop.
    locale_t before = ::uselocale(locale);
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      // A fresh state for each byte keeps an incomplete character from affecting the next.
      std::mbstate_t state{};
      wchar_t wide = 0;
      if (std::mbrtowc(&wide, &byte, 1, &state) == 1)
        page.characters[static_cast<std::size_t>(b)] = static_cast<char32_t>(wide);
    }
    ::uselocale(before);
  }
  ::freelocale(locale);
  return page;
}

}  // namespace platform
