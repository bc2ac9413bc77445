// The rows of the fault matrix that this machine cannot make real on demand
// (a read error in the middle of a pass, a close that fails, a disk full
// after so many bytes, an open denied for one file, the input changing
// between the passes): the whole run over the in-memory file service, with
// each fault aimed at one file and one of its opens. Every row checks the
// console exactly, the input unchanged, every working file, and that every
// handle is closed at the end.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../capture_stdout.hpp"
#include "../fake_files.hpp"
#include "driver/run_state.hpp"
#include "fault_support.hpp"
#include "runtime/run_end.hpp"

namespace faults {
namespace {

using platform::FileError;
using testing_support::FakeFiles;

enum class Call { openRead, openWrite, create, read, write, truncate, close };

// One fault, aimed at one file: at its `onOpen`-th open (every open when 0),
// after `after` bytes read or written through that open.
struct Fault {
  const char* file;
  Call call;
  FileError error;
  int onOpen = 0;
  std::size_t after = 0;
};

// Stands between the program and the in-memory files and feeds one fault.
class AimedFault final : public platform::FileService {
 public:
  AimedFault(FakeFiles& files, Fault fault) : files_(files), fault_(fault) { platform::setFileService(this); }
  ~AimedFault() override { platform::setFileService(&files_); }

  std::string fullName(const std::string& name) override { return files_.fullName(name); }
  platform::FileIdentity identify(const std::string& name) override { return files_.identify(name); }

  platform::OpenResult openRead(const std::string& name) override {
    int open = ++opens_[name];
    if (hits(Call::openRead, name, open)) return {-1, fault_.error, false, {}};
    return track(files_.openRead(name), name, open);
  }
  platform::OpenResult openWrite(const std::string& name) override {
    int open = ++opens_[name];
    if (hits(Call::openWrite, name, open)) return {-1, fault_.error, false, {}};
    return track(files_.openWrite(name), name, open);
  }
  FileError create(const std::string& name) override {
    if (hits(Call::create, name, opens_[name])) return fault_.error;
    return files_.create(name);
  }
  platform::TransferResult read(platform::FileHandle handle, char* data, std::size_t size) override {
    Handle& h = handles_.at(handle);
    if (hits(Call::read, h.name, h.open)) {
      if (h.moved >= fault_.after) return {0, fault_.error};
      size = std::min(size, fault_.after - h.moved);
    }
    platform::TransferResult r = files_.read(handle, data, size);
    h.moved += r.count;
    return r;
  }
  platform::TransferResult write(platform::FileHandle handle, const char* data, std::size_t size) override {
    Handle& h = handles_.at(handle);
    if (hits(Call::write, h.name, h.open) && h.moved + size > fault_.after) {
      // As the system does on a full disk: what fits is written, then the error.
      platform::TransferResult r = files_.write(handle, data, fault_.after - h.moved);
      h.moved += r.count;
      return {r.count, fault_.error};
    }
    platform::TransferResult r = files_.write(handle, data, size);
    h.moved += r.count;
    return r;
  }
  FileError truncate(platform::FileHandle handle) override {
    Handle& h = handles_.at(handle);
    if (hits(Call::truncate, h.name, h.open)) return fault_.error;
    return files_.truncate(handle);
  }
  FileError close(platform::FileHandle handle) override {
    Handle h = handles_.at(handle);
    handles_.erase(handle);
    FileError error = files_.close(handle);  // the handle is gone whatever the answer
    return hits(Call::close, h.name, h.open) ? fault_.error : error;
  }

 private:
  struct Handle {
    std::string name;
    int open = 0;
    std::size_t moved = 0;
  };
  bool hits(Call call, const std::string& name, int open) const {
    return call == fault_.call && name == fault_.file && (fault_.onOpen == 0 || fault_.onOpen == open);
  }
  platform::OpenResult track(platform::OpenResult r, const std::string& name, int open) {
    if (r.error == FileError::none) handles_[r.handle] = Handle{name, open, 0};
    return r;
  }
  FakeFiles& files_;
  Fault fault_;
  std::map<std::string, int> opens_;
  std::map<platform::FileHandle, Handle> handles_;
};

std::string runWhole(const std::vector<std::string>& arguments) {
  driver::gRun = {};
  driver::gArguments = arguments;
  return testing_support::captureStdout([] {
    runtime::runProgram([] {
      driver::StartUp();
      driver::SurveyPass();
      driver::HeaderPass();
      driver::DataPass();
    });
  });
}

const std::string kTable = "Name;Price;Qty\r\nApple;1.20;3\r\n\"Pear\";\"0.99\";\"7\"\r\n";
const std::string kTableOut = "\"Name\";\"Qty\"\r\n\"Apple\";\"3\"\r\n\"Pear\";\"7\"\r\n";
const std::string kTitle = "Name;Price;Qty\r\n";
const std::string kHalfLog = "Searching for column \"price\".\r\n\r\n";
const std::string kLog = fullLog("price");
const std::string kSurvey = surveyLines(3, 3, 3);
const std::string kSorting = "Sorting by column 2 \r\n";
const std::string kFound = kSurvey + kSorting + foundReport(2, 2);

struct Row {
  const char* name;
  Fault fault;
  std::string console;                                    // after the announcement, addresses masked
  std::map<std::string, std::optional<std::string>> hold;  // nullopt: must not exist
  std::string secondRead = {};                            // the input from its second open on, when set
  bool changes = false;
};

TEST(FaultSeam, FaultsEndWithTheReportAndCompleteFiles) {
  const std::optional<std::string> none;
  const std::vector<Row> rows = {
      {"read error in the survey pass", {"VELDRAK.EIN", Call::read, FileError::io, 1, 20},
       "The file 'VELDRAK.EIN' is in checking...\r\n" + report(57),
       {{"VELDRAK.LOG", none}, {"VELDRAK.OUT", none}, {"VELDRAK.TIT", none}}},
      {"read error in the data pass", {"VELDRAK.EIN", Call::read, FileError::io, 2, 20},
       kSurvey + kSorting + report(57),
       {{"VELDRAK.LOG", kHalfLog}, {"VELDRAK.OUT", "\"Name\";\"Qty\"\r\n"}, {"VELDRAK.TIT", kTitle}}},
      {"a failing close of the input after the survey", {"VELDRAK.EIN", Call::close, FileError::io, 1},
       kSurvey + report(57), {{"VELDRAK.LOG", none}, {"VELDRAK.OUT", none}, {"VELDRAK.TIT", none}}},
      {"a failing close of the title file", {"VELDRAK.TIT", Call::close, FileError::io},
       kSurvey + report(57), {{"VELDRAK.LOG", ""}, {"VELDRAK.OUT", ""}, {"VELDRAK.TIT", kTitle}}},
      {"a failing close of the output at the end", {"VELDRAK.OUT", Call::close, FileError::io},
       kFound + report(57), {{"VELDRAK.LOG", kLog}, {"VELDRAK.OUT", kTableOut}, {"VELDRAK.TIT", kTitle}}},
      {"a full disk after 20 bytes of the output", {"VELDRAK.OUT", Call::write, FileError::diskFull, 0, 20},
       kFound + report(61),
       {{"VELDRAK.LOG", kLog}, {"VELDRAK.OUT", kTableOut.substr(0, 20)}, {"VELDRAK.TIT", kTitle}}},
      {"a full disk at the first byte of the log", {"VELDRAK.LOG", Call::write, FileError::diskFull, 0, 0},
       kFound + report(61), {{"VELDRAK.LOG", ""}, {"VELDRAK.OUT", kTableOut}, {"VELDRAK.TIT", kTitle}}},
      {"a write error of the log", {"VELDRAK.LOG", Call::write, FileError::io, 0, 0},
       kFound + report(57), {{"VELDRAK.LOG", ""}, {"VELDRAK.OUT", kTableOut}, {"VELDRAK.TIT", kTitle}}},
      {"the output cannot be truncated", {"VELDRAK.OUT", Call::truncate, FileError::io},
       kFound + report(57), {{"VELDRAK.LOG", kLog}, {"VELDRAK.OUT", ""}, {"VELDRAK.TIT", kTitle}}},
      {"input open denied", {"VELDRAK.EIN", Call::openRead, FileError::accessDenied},
       report(75), {{"VELDRAK.LOG", none}, {"VELDRAK.OUT", none}, {"VELDRAK.TIT", none}}},
      {"input locked by another program at its second open", {"VELDRAK.EIN", Call::openRead, FileError::sharing, 2},
       kSurvey + report(70), {{"VELDRAK.LOG", none}, {"VELDRAK.OUT", none}, {"VELDRAK.TIT", none}}},
      {"output open denied", {"VELDRAK.OUT", Call::openWrite, FileError::accessDenied},
       kSurvey + report(75), {{"VELDRAK.LOG", ""}, {"VELDRAK.OUT", none}, {"VELDRAK.TIT", none}}},
      {"no free handle for the log", {"VELDRAK.LOG", Call::openWrite, FileError::noHandles},
       kSurvey + report(67), {{"VELDRAK.LOG", none}, {"VELDRAK.OUT", none}, {"VELDRAK.TIT", none}}},
      {"no room for a directory entry for the title file", {"VELDRAK.TIT", Call::create, FileError::diskFull},
       kSurvey + report(67), {{"VELDRAK.LOG", ""}, {"VELDRAK.OUT", ""}, {"VELDRAK.TIT", none}}},
      {"the input's directory gone before the second open", {"VELDRAK.EIN", Call::openRead, FileError::pathNotFound, 2},
       kSurvey + report(76), {{"VELDRAK.LOG", none}, {"VELDRAK.OUT", none}, {"VELDRAK.TIT", none}}},
      {"the input gone before the second open", {"VELDRAK.EIN", Call::openRead, FileError::notFound, 2},
       kSurvey + report(53), {{"VELDRAK.LOG", none}, {"VELDRAK.OUT", none}, {"VELDRAK.TIT", none}}},
      {"the input shrunk to its header between the passes", {"", Call::read, FileError::none},
       kSurvey + kSorting + report(62),
       {{"VELDRAK.LOG", kHalfLog}, {"VELDRAK.OUT", "\"Name\";\"Qty\"\r\n"}, {"VELDRAK.TIT", kTitle}},
       kTitle, true},
      {"the input emptied between the passes", {"", Call::read, FileError::none},
       kSurvey + report(62), {{"VELDRAK.LOG", ""}, {"VELDRAK.OUT", ""}, {"VELDRAK.TIT", none}}, "", true},
      {"the input grown between the passes: only the lines counted are read", {"", Call::read, FileError::none},
       kFound, {{"VELDRAK.LOG", kLog}, {"VELDRAK.OUT", kTableOut}, {"VELDRAK.TIT", kTitle}},
       kTable + "Plum;2.00;9\r\n", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeFiles files;
    files.readChunk = 16;  // small reads, so a fault can fall in the middle of a pass
    files.files["VELDRAK.EIN"] = kTable;
    if (row.changes) files.fromSecondRead["VELDRAK.EIN"] = row.secondRead;
    std::string out;
    {
      AimedFault fault(files, row.fault);
      out = runWhole({"Price"});
    }
    EXPECT_EQ(afterAnnouncement(maskAddress(out), "price"), row.console);
    EXPECT_EQ(files.files["VELDRAK.EIN"], row.changes ? row.secondRead : kTable) << "the input was written";
    for (const auto& [name, want] : row.hold) {
      auto found = files.files.find(name);
      if (!want) {
        EXPECT_EQ(found, files.files.end()) << name << " was created";
      } else if (found == files.files.end()) {
        ADD_FAILURE() << name << " missing";
      } else {
        EXPECT_EQ(maskLogStamp(found->second), *want) << name;
      }
    }
    EXPECT_EQ(files.files.size(), 1 + std::count_if(row.hold.begin(), row.hold.end(),
                                                    [](const auto& h) { return h.second.has_value(); }))
        << "a file the run was not asked to write";
    EXPECT_EQ(files.openCount(), 0u) << "a handle left open";
  }
}

}  // namespace
}  // namespace faults
