#include "workdir.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

Workdir::Workdir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "veldrak-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

Workdir::~Workdir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void Workdir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
}

std::string Workdir::read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool Workdir::exists(const std::string& name) const {
  struct stat st {};
  return ::lstat((path_ + "/" + name).c_str(), &st) == 0;
}

RunResult Workdir::run(const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment) const {
  std::string outName = path_ + "/.stdout";
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(path_.c_str()) != 0) ::_exit(127);
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    std::vector<std::string> envStrings = {"PATH=/usr/bin:/bin", "TZ=UTC", "LANG=C.UTF-8"};
    for (const auto& [k, v] : environment) envStrings.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    std::string binary = VELDRAK_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> args = arguments;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (fileSizeLimit > 0) {
      struct rlimit limit {fileSizeLimit, fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // No controlling terminal: the run must not touch the tester's screen.
    ::setsid();
    ::execve(binary.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  RunResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = read(".stdout");
  ::unlink(outName.c_str());
  return result;
}

}  // namespace testing_support
