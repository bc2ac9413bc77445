// A file service held in memory that can be told to fail: the seam through
// which unit tests feed faults (a denied open, a read error, a full disk, a
// failing close) without touching a real disk.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/files.hpp"

namespace testing_support {

class FakeFiles final : public platform::FileService {
 public:
  using FileError = platform::FileError;

  std::map<std::string, std::string> files;  ///< name -> contents
  std::size_t readChunk = 1 << 20;            ///< most bytes one read delivers
  /// Contents a file takes from its second open for reading on: a file that
  /// changes between two reads of it.
  std::map<std::string, std::string> fromSecondRead;

  // Faults to feed; each applies to every call of its kind once set.
  std::optional<FileError> openReadError, openWriteError, createError;
  std::optional<FileError> readError;    ///< once `readErrorAfter` bytes have been read
  std::size_t readErrorAfter = 0;
  std::optional<std::size_t> diskRoom;   ///< bytes a file may grow to before writes come up short
  std::optional<FileError> writeError, truncateError, closeError;

  int reads = 0, writes = 0, truncates = 0, closes = 0, creates = 0;

  /// Puts the fake in place of the system's file service for a test's life.
  FakeFiles();
  ~FakeFiles() override;

  std::string fullName(const std::string& name) override;
  platform::FileIdentity identify(const std::string& name) override;
  platform::OpenResult openRead(const std::string& name) override;
  platform::OpenResult openWrite(const std::string& name) override;
  FileError create(const std::string& name) override;
  platform::TransferResult read(platform::FileHandle handle, char* data, std::size_t size) override;
  platform::TransferResult write(platform::FileHandle handle, const char* data, std::size_t size) override;
  FileError truncate(platform::FileHandle handle) override;
  FileError close(platform::FileHandle handle) override;

  /// Handles still open.
  std::size_t openCount() const { return open_.size(); }

 private:
  struct Open {
    std::string name;
    std::size_t offset = 0;
    std::size_t readSoFar = 0;
  };
  std::map<int, Open> open_;
  std::map<std::string, int> readOpens_;
  int next_ = 3;
};

}  // namespace testing_support
