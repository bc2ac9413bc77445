// Runs a piece of code with standard output sent to a temporary file and
// returns the bytes it wrote there.
#pragma once

#include <unistd.h>
#include <cstdio>
#include <string>

namespace testing_support {

template <class Body>
std::string captureStdout(Body&& body) {
  std::FILE* sink = std::tmpfile();
  int saved = ::dup(1);
  ::dup2(::fileno(sink), 1);
  body();
  ::dup2(saved, 1);
  ::close(saved);
  std::string bytes;
  std::rewind(sink);
  for (int c; (c = std::fgetc(sink)) != EOF;) bytes += static_cast<char>(c);
  std::fclose(sink);
  return bytes;
}

}  // namespace testing_support
