// The file service held in memory that feeds faults: the seam through which
// the unit tests, the fault tests, the fuzz targets and the benchmarks run
// the program's files without a disk. It can deny an open, fail a read, a
// write, a truncation or a close, fill the disk after so many bytes, come up
// short on a write, hand out reads in given pieces, fail the nth call of a
// kind, and change a file between two reads of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files.hpp"

namespace testing_support {

/// The calls of the file service that a fault can hit and the log records.
enum class Call { openRead, openWrite, create, hold, read, readAt, write, truncate, close, any };

/// What a call name reads as in a test's message: "openRead", "write", ...
const char* callName(Call call);

/// A fault to feed. Every field narrows the calls it hits; a call it hits
/// fails with `error`.
struct Fault {
  Call call = Call::any;
  platform::FileError error = platform::FileError::io;
  /// Only calls on this file; empty for every file.
  std::string file = {};
  /// Only calls through the file's open of this number, counted from 1 over
  /// its opens of both kinds (a create counts with the open before it); 0
  /// for every open.
  int open = 0;
  /// Only the nth call that the fields above let through, counted from 1;
  /// 0 for every one of them.
  int nth = 0;
  /// Reads and writes: where the fault sits, for a read (at an offset or
  /// not) at that offset in the file, for a write among the bytes written
  /// through the handle. A read ends at the mark and one that starts there
  /// fails with no byte; a write that would pass it stores what fits and
  /// then reports `error`. A full disk after n bytes is {Call::write,
  /// FileError::diskFull, file, 0, 0, n}; a write that comes up short
  /// without the system saying why is the same with FileError::none.
  std::size_t after = 0;
};

/// One call as the service saw it.
struct LoggedCall {
  Call call;
  std::string file;
  std::size_t size = 0;  ///< reads and writes: the bytes asked for
};

/// Files by name in memory. Puts itself in place of the system's file
/// service for its life. Safe to call from several threads at once; the
/// public members are the test's to set and read between the program's calls.
///
/// A failure at every call in turn: count(Call::any) calls in a run without
/// faults, then a run with {Call::any, error, "", 0, n} for each n up to it.
class FaultFiles final : public platform::FileService {
 public:
  using FileError = platform::FileError;

  /// name -> contents
  std::map<std::string, std::string> files;
  /// Contents a file takes from its second open for reading on: a file that
  /// changes between two reads of it.
  std::map<std::string, std::string> fromSecondRead;
  /// Names that another program points at another file between a look at
  /// them (identify) and their open for writing: name -> the file the open
  /// then finds.
  std::map<std::string, std::string> pointedElsewhereAtOpen;
  /// Files that another run holds for writing: a hold of them is refused.
  std::vector<std::string> heldByAnotherRun;
  /// Whether files can be read at offsets (readAt, seek), as a regular
  /// file of the system's service can; set before the files are opened.
  bool offsetReads = false;
  /// Called at the start of every read at an offset, on the thread that
  /// reads, before anything else: a test holds a reader there.
  std::function<void(std::uint64_t offset)> beforeReadAt;
  FaultFiles();
  ~FaultFiles() override;
  FaultFiles(const FaultFiles&) = delete;
  FaultFiles& operator=(const FaultFiles&) = delete;

  /// Adds a fault to feed; a call fails with the first fault that hits it.
  void fail(Fault fault);
  /// Feeds no fault from now on.
  void clearFaults();
  /// Reads from now on hand out at most `sizes[0]` bytes, then `sizes[1]`,
  /// and so on, starting over after the last; the turn goes on across
  /// handles and opens. Empty: as many bytes as asked for.
  void readInPieces(std::vector<std::size_t> sizes);

  /// Every call so far, in order.
  const std::vector<LoggedCall>& log() const { return log_; }
  /// How many calls of `kind` were made (Call::any: of every kind).
  std::size_t count(Call kind) const;
  /// Handles still open.
  std::size_t openCount() const;

  std::string fullName(const std::string& name) override;
  platform::FileIdentity identify(const std::string& name) override;
  platform::OpenResult openRead(const std::string& name) override;
  platform::OpenResult openWrite(const std::string& name) override;
  FileError create(const std::string& name) override;
  FileError holdForWriting(platform::FileHandle handle) override;
  platform::TransferResult read(platform::FileHandle handle, char* data, std::size_t size) override;
  platform::TransferResult write(platform::FileHandle handle, const char* data, std::size_t size) override;
  std::uint64_t sizeOf(platform::FileHandle handle) override;
  bool readsAtOffsets(platform::FileHandle handle) override;
  platform::TransferResult readAt(platform::FileHandle handle, char* data, std::size_t size,
                                  std::uint64_t offset) override;
  FileError seek(platform::FileHandle handle, std::uint64_t offset) override;
  FileError truncate(platform::FileHandle handle) override;
  FileError close(platform::FileHandle handle) override;

 private:
  struct Open {
    std::string name;
    int number = 0;  // the file's open of this number
    std::size_t offset = 0;
    std::size_t moved = 0;  // bytes read or written through this handle
  };
  // The fault that hits a call of `kind` on `name` through its open
  // `number`, counting the call for each fault that narrows by nth; nullptr
  // when none does.
  const Fault* hit(Call kind, const std::string& name, int number);
  void record(Call kind, const std::string& name, std::size_t size);
  platform::OpenResult opened(const std::string& name, int number);
  platform::FileIdentity identityOf(const std::string& name) const;

  mutable std::mutex mutex_;
  std::vector<LoggedCall> log_;
  std::vector<Fault> faults_;
  std::vector<int> seen_;  // per fault, the calls it let through so far
  std::vector<std::size_t> pieces_;
  std::size_t turn_ = 0;
  std::map<platform::FileHandle, Open> open_;
  std::map<std::string, int> opens_, readOpens_;
  platform::FileHandle next_ = 3;
};

}  // namespace testing_support
