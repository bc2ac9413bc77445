// A fresh temporary directory in which the real binary runs: files are put
// in, the tool runs with standard output sent to a file, and everything it
// left is read back.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
  std::string out;  ///< every byte written to standard output
  int exitCode = -1;
};

class Workdir {
 public:
  Workdir();
  ~Workdir();
  Workdir(const Workdir&) = delete;
  Workdir& operator=(const Workdir&) = delete;

  const std::string& path() const { return path_; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  /// Runs the tool with `arguments`, standard input from /dev/null, standard
  /// output to a file, with `environment` added to a clean environment.
  RunResult run(const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment = {}) const;

  /// The largest file the tool may write (the system's file size limit); 0 for none.
  unsigned long fileSizeLimit = 0;

 private:
  std::string path_;
};

}  // namespace testing_support
