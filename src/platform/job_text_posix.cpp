#include "platform/job_text.hpp"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>

namespace platform {

void keepStandardStreams() {
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor: this one, as those below it are open.
    int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) ::close(null);
  }
}

bool errorIsTerminal() { return ::isatty(2) == 1; }

void binaryStandardStreams() {}

std::vector<std::string> programArguments(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

int toEncoding(std::string_view text, const std::string& encoding, std::string& out) {
  iconv_t cd = ::iconv_open(encoding.c_str(), ::nl_langinfo(CODESET));
  // iconv_open's failure is the handle (iconv_t)-1, with errno set.
  if (cd == reinterpret_cast<iconv_t>(-1)) return errno;  // NOLINT(performance-no-int-to-ptr)
  std::string input(text);
  char* in = input.data();
  std::size_t inLeft = input.size();
  std::string result(input.size() * 4 + 16, '\0');
  char* to = result.data();
  std::size_t toLeft = result.size();
  int error = 0;
  if (::iconv(cd, &in, &inLeft, &to, &toLeft) == static_cast<std::size_t>(-1) ||
      ::iconv(cd, nullptr, nullptr, &to, &toLeft) == static_cast<std::size_t>(-1))
    error = errno;
  ::iconv_close(cd);
  if (error != 0) return error;
  result.resize(result.size() - toLeft);
  out = result;
  return 0;
}

}  // namespace platform
