#include "platform/job_files.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {

int makePrivateDirectory(const std::string& parent, std::string_view prefix, std::string& made) {
  std::string name = parent + "/" + std::string(prefix) + "XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) return errno;
  made = name;
  return 0;
}

int removePrivateDirectory(const std::string& dir) {
  std::error_code e;
  std::filesystem::remove_all(dir, e);
  return e.value();
}

int linkFile(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return 0;
  char whole[PATH_MAX];
  if (::realpath(from.c_str(), whole) == nullptr) return errno;
  if (::symlink(whole, to.c_str()) == 0) return 0;
  return errno;
}

int renameInto(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string temporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

std::string programDirectory() {
  std::error_code e;
  std::filesystem::path whole = std::filesystem::read_symlink("/proc/self/exe", e);
  return e ? std::string() : whole.parent_path().string();
}

std::string toolFileName() { return "veldrak"; }

}  // namespace platform
