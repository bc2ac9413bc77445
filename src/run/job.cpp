#include "run/job.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/encoding_names.hpp"
#include "platform/job_child.hpp"
#include "platform/job_files.hpp"
#include "platform/job_stop.hpp"
#include "platform/job_text.hpp"
#include "run/csv_table.hpp"
#include "run/output_follower.hpp"
#include "run/progress_line.hpp"
#include "run/table_files.hpp"
#include "run/tool_console.hpp"
#include "runtime/code_page_437.hpp"
#include "runtime/error_numbers.hpp"

namespace run {

namespace {

namespace fs = std::filesystem;

// The working files of the tool, in its private directory; the table from
// standard input and the output in its restored form stand beside them.
constexpr const char* kToolInput = "VELDRAK.EIN";
constexpr const char* kToolOutput = "VELDRAK.OUT";
constexpr const char* kToolTitle = "VELDRAK.TIT";
constexpr const char* kToolLog = "VELDRAK.LOG";
constexpr const char* kStandardInput = "table";
constexpr int kReadWaitMs = 250;
// The threads that give the tool's output its form beside the tool's own.
constexpr unsigned kFollowThreads = 3;

void say(ProgressLine* progress, const std::string& message) {
  if (progress != nullptr) progress->clear();
  std::fprintf(stderr, "veldrak-run: %s\n", message.c_str());
}

std::string systemMessage(int error) { return std::system_category().message(error); }
std::string fileMessage(int error) { return std::generic_category().message(error); }

std::uint64_t sizeOf(const std::string& name) {
  std::error_code e;
  std::uintmax_t size = fs::file_size(fs::path(name), e);
  return e ? 0 : static_cast<std::uint64_t>(size);
}

std::string readWhole(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The private directory, removed with what is in it whichever way the job ends.
class PrivateDirectory {
 public:
  explicit PrivateDirectory(std::string path) : path_(std::move(path)) {}
  ~PrivateDirectory() { platform::removePrivateDirectory(path_); }
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  std::string file(const char* name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string toolProgram(const Options& options) {
  if (!options.tool.empty()) {
    // The tool runs in the private directory: a name with a directory in it
    // is made whole first.
    fs::path tool = fs::path(options.tool);
    if (tool.has_parent_path()) return fs::absolute(tool).string();
    return options.tool;
  }
  std::string dir = platform::programDirectory();
  if (!dir.empty()) {
    std::string beside = dir + "/" + platform::toolFileName();
    std::error_code e;
    if (fs::is_regular_file(fs::path(beside), e)) return beside;
  }
  return platform::toolFileName();
}

struct ToolRun {
  ToolConsole console;
  int exitCode = 0;
  int startError = 0;
};

// One run of the tool on the private directory's VELDRAK.EIN.
// `follower`, when given, follows the tool's output as it is written.
ToolRun runTool(const std::string& tool, const std::string& column, const PrivateDirectory& dir, bool verbose,
                ProgressLine& progress, std::uint64_t doneBefore, const OutputFollower* follower) {
  ToolRun result;
  platform::ChildProcess child;
  result.startError = platform::startChild(tool, {column}, dir.path(), child);
  if (result.startError != 0) return result;
  std::string out;
  bool interruptSent = false;
  for (;;) {
    std::size_t before = out.size();
    platform::ReadResult r = platform::readOutput(child, out, kReadWaitMs);
    if (verbose && out.size() > before) {
      progress.clear();
      for (std::size_t i = before; i < out.size(); ++i)
        if (out[i] != '\r') std::fputc(out[i], stderr);
      std::fflush(stderr);
    }
    if (platform::stopRequested() && !interruptSent) {
      // A tool that cannot be asked to break is ended; its output is not used.
      if (platform::interruptChild(child) != 0) platform::endChild(child);
      interruptSent = true;
    }
    if (r == platform::ReadResult::end || r == platform::ReadResult::failed) break;
    progress.update(doneBefore + (follower != nullptr ? follower->taken() : sizeOf(dir.file(kToolOutput))));
  }
  platform::waitChild(child, result.exitCode);
  result.console = readToolConsole(out);
  return result;
}

const char* phaseOf(const ToolConsole& c) {
  if (!c.surveyed) return "while reading the table";
  if (!c.closingSeen) return "while writing the output";
  return "while closing its files";
}

// The message of a run that did not end cleanly, and its exit code.
// `place` is where the tool's files are written; `otherEncoding`: the name
// went as typed, and holds more than ASCII.
int reportToolEnd(const ToolRun& run, const std::string& column, const std::string& place, bool otherEncoding,
                  ProgressLine& progress) {
  const ToolConsole& c = run.console;
  switch (c.end) {
    case ToolEnd::done: return kSuccess;
    case ToolEnd::broken: say(&progress, "interrupted; the tool reported *Unterbrochen*"); return kInterrupted;
    case ToolEnd::notFound:
      say(&progress, "column '" + column + "' not found in the table's header (the tool reported STOP)" +
                         (otherEncoding ? "; a table in another encoding than the name's is read with "
                                          "--encoding (as -e windows-1252)"
                                        : ""));
      return kColumnNotFound;
    case ToolEnd::error:
      if (c.errorNumber == runtime::kDiskFull)
        say(&progress, "the disk is full in '" + place + "': the tool reported error " + std::to_string(c.errorNumber) +
                           " (" + runtime::codePage437ToUtf8(c.reportText) + ") " + phaseOf(c));
      else if (c.errorNumber != 0)
        say(&progress, "the tool reported error " + std::to_string(c.errorNumber) + " (" +
                           runtime::codePage437ToUtf8(c.reportText) + ") " + phaseOf(c));
      else
        say(&progress, "the tool reported '" + runtime::codePage437ToUtf8(c.reportText) + "' " + phaseOf(c));
      return kToolError;
    case ToolEnd::unfinished: break;
  }
  say(&progress, "the tool ended without its closing report (exit code " + std::to_string(run.exitCode) + ")");
  return kToolError;
}

// The name went to the tool as typed and holds a byte beyond ASCII, so a
// table in another encoding would spell it otherwise.
bool typedBeyondAscii(const Options& options, std::size_t k) {
  if (!options.encoding.empty()) return false;
  for (char c : options.columns[k])
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

std::string figureText(long long n) { return std::to_string(n); }

// The shape check: a ';' inside quotes fails with or without --ragged (the
// tool splits there, so the fields after it shift); rows of another length
// than the header's fail unless `ragged`. The table is read again only where
// the survey's figures differ from the header's count or it holds a quote,
// so a plain good table is read by the tool alone.
// `ahead` is the whole table's shape where it was read beside the tool;
// `quoteFree` that the table was found to hold no quote.
int checkShape(const ToolConsole& c, const std::string& table, bool ragged, bool quiet, const Shape* ahead,
               bool quoteFree, ProgressLine& progress) {
  Shape header = readShape(table, true);
  auto fields = static_cast<double>(header.headerFields);
  bool evenRows = c.maxColumns == fields && c.minColumns == fields;
  if (header.error == 0 && (evenRows || ragged) && ahead == nullptr && (quoteFree || !holdsQuote(table)))
    return kSuccess;
  Shape shape = ahead != nullptr ? *ahead : readShape(table, false);
  if (shape.error != 0) {
    say(&progress, "cannot read the table for the shape check: " + fileMessage(shape.error));
    return kToolError;
  }
  if (shape.quotedSeparatorLine != 0) {
    say(&progress, "line " + figureText(shape.quotedSeparatorLine) +
                       " has a ';' inside quotes; the tool splits at every ';', so the fields after it would "
                       "shift; no output written (--csv reads the table as a spreadsheet export, quotes and all)");
    return kShapeFailed;
  }
  if (!ragged && shape.badLine != 0) {
    say(&progress, "line " + figureText(shape.badLine) + " has " + figureText(shape.badFields) +
                       " fields, the header " + figureText(shape.headerFields) +
                       ": rows of other lengths; no output written (--ragged accepts them)");
    return kShapeFailed;
  }
  if (!ragged && shape.lastLineEmpty && !quiet)
    say(&progress, "note: the last line (line " + figureText(shape.lines) + ") is empty; it is written as a \"\" row");
  return kSuccess;
}

// The whole table's shape read on a thread beside the tool's first run,
// where the shape check will need it: a table that holds a quote is read
// whole for a ';' inside quotes whatever the survey's figures. One known
// to hold none (a decoded spreadsheet export) is not read.
class ShapeAhead {
 public:
  ShapeAhead(const std::string& table, bool knownQuoteFree) : quoteFree_(knownQuoteFree) {
    if (knownQuoteFree) return;
    thread_ = std::thread([this, table]() {
      quoteFree_ = !holdsQuote(table);
      if (quoteFree_) return;
      shape_ = readShape(table, false, &stop_);
      read_ = shape_.error != ECANCELED;
    });
  }
  ~ShapeAhead() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  ShapeAhead(const ShapeAhead&) = delete;
  ShapeAhead& operator=(const ShapeAhead&) = delete;

  /// Waits for it: the shape, or none where the table holds no quote.
  const Shape* shape() {
    if (thread_.joinable()) thread_.join();
    return read_ ? &shape_ : nullptr;
  }
  /// Waits for it: whether the table holds no quote.
  bool quoteFree() {
    if (thread_.joinable()) thread_.join();
    return quoteFree_;
  }

 private:
  std::atomic<bool> stop_{false};
  Shape shape_;
  bool read_ = false;
  bool quoteFree_ = false;
  std::thread thread_;
};

// A column the header names more than once: the tool takes every field of
// that name out of the header but only one out of the rows.
int checkNames(const std::string& table, const std::vector<std::string>& columns,
               const std::vector<std::string>& typed) {
  Shape header = readShape(table, true);
  if (header.error != 0) return kSuccess;  // the tool's run reports it
  for (std::size_t k = 0; k < columns.size(); ++k) {
    std::vector<long long> at = fieldsNamed(header.header, columns[k]);
    if (at.size() < 2) continue;
    std::string places;
    for (std::size_t i = 0; i < at.size(); ++i)
      places += (i == 0 ? "" : i + 1 == at.size() ? " and " : ", ") + figureText(at[i]);
    say(nullptr, "the header names column '" + typed[k] + "' more than once, as fields " + places +
                     "; the tool would take all of them out of the header but only one out of each row; no "
                     "output written");
    return kShapeFailed;
  }
  return kSuccess;
}

// A file the job writes: OUTPUT, the header line (--title) or the run
// records (--log).
struct Target {
  const char* label;  // "OUTPUT", "--title", "--log", as messages name it
  const char* file;   // its name in the private directory
  bool output;        // OUTPUT, which gets the tool's output in the table's form
  std::string name;   // as given; empty for none
  platform::FileFacts facts;
  std::string bytes;       // what it gets (the title and the log)
  std::string stagingDir;  // beside its place, for a file renamed in
  std::string staged;      // the finished file there
  std::string backup;      // a second name of the file it replaces
  bool replaces = false;   // a file was there, which the backup keeps
  // Given, and no standard stream ("-" is one for OUTPUT only).
  bool named() const { return !name.empty() && !(output && name == "-"); }
  // A regular file, or none yet: made anew beside it and renamed in.
  bool renamedIn() const {
    return named() && (facts.kind == platform::FileKind::regular || facts.kind == platform::FileKind::missing);
  }
  std::string described() const { return std::string(label) + " '" + name + "'"; }
};

std::string parentOf(const std::string& place) {
  fs::path p = fs::path(place).parent_path();
  return p.empty() ? "." : p.string();
}

// Two names of one file: the same file where both are there, else the same
// place once made whole.
bool sameFile(const platform::FileFacts& a, const platform::FileFacts& b) {
  bool aThere = a.kind != platform::FileKind::missing;
  bool bThere = b.kind != platform::FileKind::missing;
  if (aThere != bThere) return false;
  if (aThere) return a.device == b.device && a.inode == b.inode;
  std::error_code e;
  return fs::absolute(fs::path(a.place), e).lexically_normal() == fs::absolute(fs::path(b.place), e).lexically_normal();
}

// Writes `bytes` or, with none, the tool's output in the table's form to
// the open `f`, and closes it.
int writeAndClose(std::FILE* f, const std::string* bytes, const std::string& result, const TableForm& form) {
  int e = 0;
  if (bytes != nullptr) {
    if (!bytes->empty() && std::fwrite(bytes->data(), 1, bytes->size(), f) != bytes->size()) e = errno;
  } else {
    e = restoreOutput(result, f, form);
  }
  if (e == 0 && std::fflush(f) != 0) e = errno;
  if (f != stdout && std::fclose(f) != 0 && e == 0) e = errno;
  return e;
}

// Puts the finished files in place: each made beside its place is renamed
// in, the old file kept under a second name until every one is in, so that
// a failure puts back all that went before.
int commit(std::vector<Target*>& targets, ProgressLine& progress) {
  std::vector<Target*> done;
  auto undo = [&]() {
    for (Target* t : done) {
      std::error_code ignored;
      if (!t->backup.empty())
        platform::renameInto(t->backup, t->facts.place);
      else if (!t->replaces)
        fs::remove(fs::path(t->facts.place), ignored);
    }
  };
  for (Target* t : targets) {
    platform::FileFacts now;
    int e = platform::examineFile(t->name, now);
    if (e == 0 && now.kind != platform::FileKind::regular && now.kind != platform::FileKind::missing) e = EEXIST;
    if (e == 0 && now.kind == platform::FileKind::regular) {
      // Where no second name can be made, the file replaced cannot come back.
      t->replaces = true;
      std::string backup = t->stagingDir + "/old-" + t->file;
      if (platform::hardLink(now.place, backup) == 0) t->backup = backup;
    }
    if (e == 0) e = platform::renameInto(t->staged, now.place);
    if (e != 0) {
      undo();
      say(&progress, "cannot put " + t->described() + " in place: " + systemMessage(e) + "; nothing was replaced");
      return kToolError;
    }
    t->facts.place = now.place;
    done.push_back(t);
  }
  return kSuccess;
}

// Every file the job writes, all or none: the files renamed in are made
// first, the streams and devices written next, and only then is any file
// renamed into place.
int deliver(const PrivateDirectory& dir, const TableForm& form, bool toolMadeOutput, std::vector<Target*>& targets,
            ProgressLine& progress) {
  std::string result = dir.file(kToolOutput);
  std::vector<Target*> renamed;
  for (Target* t : targets) {
    if (!t->renamedIn()) continue;
    const std::string* bytes = t->output ? nullptr : &t->bytes;
    const platform::FileFacts* like = t->facts.kind == platform::FileKind::regular ? &t->facts : nullptr;
    if (bytes == nullptr && toolMadeOutput) {
      t->staged = result;  // the tool's own file, made as OUTPUT is
    } else if (bytes == nullptr && !t->staged.empty()) {
      // Written while the tool ran.
    } else {
      t->staged = t->stagingDir + "/" + t->file;
      std::FILE* f = nullptr;
      int e = platform::createFile(t->staged, like, f);
      if (e == 0) e = writeAndClose(f, bytes, result, form);
      if (e != 0 && platform::stopRequested()) return kInterrupted;
      if (e != 0) {
        say(&progress, "cannot write " + t->described() + ": " + systemMessage(e) + "; nothing was replaced");
        return kToolError;
      }
    }
    renamed.push_back(t);
  }
  for (Target* t : targets) {
    if (t->renamedIn() || t->name.empty()) continue;
    const std::string* bytes = t->output ? nullptr : &t->bytes;
    std::FILE* f = stdout;
    int e = t->named() ? platform::openToWrite(t->facts.place, f) : 0;
    if (e == 0) e = writeAndClose(f, bytes, result, form);
    if (e != 0 && platform::stopRequested()) return kInterrupted;
    if (e != 0) {
      if (!t->named())
        say(&progress, "cannot write standard output: " + systemMessage(e));
      else
        say(&progress, "cannot write " + t->described() + ": " + systemMessage(e));
      return kToolError;
    }
  }
  return commit(renamed, progress);
}

// OUTPUT written while the tool's last run writes: the tool's VELDRAK.OUT
// is followed as it grows, given the table's form on threads of the job's
// own and written into OUTPUT's new file beside it.
struct StreamedOutput {
  std::FILE* file = nullptr;
  std::unique_ptr<OutputFollower> follower;

  StreamedOutput() = default;
  StreamedOutput(const StreamedOutput&) = delete;
  StreamedOutput& operator=(const StreamedOutput&) = delete;
  ~StreamedOutput() {
    follower.reset();
    if (file != nullptr) {
      platform::returnRoom(file);
      std::fclose(file);
    }
  }

  // Starts it for `output`; false where the tool's output cannot be
  // followed (it is then given its form after the run), or with `error` set
  // where OUTPUT's new file cannot be made.
  bool start(const PrivateDirectory& dir, const TableForm& tableForm, Target& output, int& error) {
    error = 0;
    // The tool writes into the empty file that is there.
    std::FILE* made = nullptr;
    if (platform::createFile(dir.file(kToolOutput), nullptr, made) != 0) return false;
    int watched = std::fclose(made) != 0 ? errno : 0;
    if (watched == 0) follower = std::make_unique<OutputFollower>(dir.file(kToolOutput), watched);
    if (watched != 0) {
      follower.reset();
      std::error_code ignored;
      fs::remove(fs::path(dir.file(kToolOutput)), ignored);  // the tool makes its own
      return false;
    }
    output.staged = output.stagingDir + "/" + output.file;
    const platform::FileFacts* like = output.facts.kind == platform::FileKind::regular ? &output.facts : nullptr;
    error = platform::createFile(output.staged, like, file);
    if (error == 0) error = writeBlock(file, markOf(tableForm));
    if (error != 0) return false;
    if (follower->start(
            file, [&tableForm]() { return outputForm(tableForm); }, kFollowThreads))
      return true;
    // No thread to follow it: the output is given its form after the run,
    // into a new file of its own.
    follower.reset();
    std::fclose(file);
    file = nullptr;
    std::error_code ignored;
    fs::remove(fs::path(output.staged), ignored);
    output.staged.clear();
    return false;
  }

  // Waits for the rest once the tool has ended and closes the file; 0 or
  // the error that writing it met.
  int finish() {
    int e = follower->finish().error;
    platform::returnRoom(file);
    if (std::fclose(file) != 0 && e == 0) e = errno;
    file = nullptr;
    return e;
  }
};

}  // namespace

int runJob(const Options& options, const std::vector<std::string>& columns) {
  platform::watchStopEvents();
  constexpr std::string_view kPrefix = ".veldrak-run-";
  Target output{"OUTPUT", "output", true, options.output, {}, {}, {}, {}, {}};
  Target title{"--title", "title", false, options.titleFile, {}, {}, {}, {}, {}};
  Target log{"--log", "log", false, options.logFile, {}, {}, {}, {}, {}};
  std::vector<Target*> targets = {&output, &title, &log};

  platform::FileFacts table;
  if (options.input != "-") {
    int e = platform::examineFile(options.input, table);
    if (e == 0 && table.kind == platform::FileKind::missing) e = ENOENT;
    if (e == 0 && table.kind == platform::FileKind::directory) e = EISDIR;
    if (e != 0) {
      say(nullptr, "cannot read '" + options.input + "': " + fileMessage(e));
      return kUsageError;
    }
  }
  for (Target* t : targets) {
    if (!t->named()) continue;
    int e = platform::examineFile(t->name, t->facts);
    if (e == 0 && t->facts.kind == platform::FileKind::directory) e = EISDIR;
    if (e != 0) {
      say(nullptr, "cannot write " + t->described() + ": " + fileMessage(e));
      return kToolError;
    }
  }
  // No file the job writes may be the table (OUTPUT aside, which then gets
  // the result) or another of them.
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (!targets[i]->named()) continue;
    if (!targets[i]->output && options.input != "-" && sameFile(targets[i]->facts, table)) {
      say(nullptr, targets[i]->described() + " is the table '" + options.input + "'; nothing was written");
      return kUsageError;
    }
    for (std::size_t j = i + 1; j < targets.size(); ++j)
      if (targets[j]->named() && sameFile(targets[i]->facts, targets[j]->facts)) {
        say(nullptr,
            targets[i]->described() + " and " + targets[j]->described() + " are one file; nothing was written");
        return kUsageError;
      }
  }

  // Beside OUTPUT, so that the result is renamed into place; else in the
  // system's temporary directory. A file renamed in elsewhere gets a
  // private directory beside it.
  std::vector<std::unique_ptr<PrivateDirectory>> dirs;
  auto privateDirectoryIn = [&](const std::string& parent) -> const PrivateDirectory* {
    for (const auto& d : dirs)
      if (parentOf(d->path()) == parent) return d.get();
    platform::removeAbandonedDirectories(parent, kPrefix);
    std::string made;
    if (int e = platform::makePrivateDirectory(parent, kPrefix, made); e != 0) {
      say(nullptr, "cannot make a working directory in '" + parent + "': " + systemMessage(e));
      return nullptr;
    }
    dirs.push_back(std::make_unique<PrivateDirectory>(made));
    return dirs.back().get();
  };
  const PrivateDirectory* job =
      privateDirectoryIn(output.renamedIn() ? parentOf(output.facts.place) : platform::temporaryDirectory());
  if (job == nullptr) return kToolError;
  const PrivateDirectory& dir = *job;
  output.stagingDir = dir.path();
  for (Target* t : {&title, &log}) {
    if (!t->renamedIn()) continue;
    const PrivateDirectory* beside = privateDirectoryIn(parentOf(t->facts.place));
    if (beside == nullptr) return kToolError;
    t->stagingDir = beside->path();
  }

  // A table that cannot be read twice (standard input, a FIFO, a device) is
  // taken in once.
  std::string tableFile = table.place;
  if (options.input == "-" || table.kind == platform::FileKind::other) {
    tableFile = dir.file(kStandardInput);
    int e = platform::copyStreamInto(options.input == "-" ? std::string() : table.place, tableFile);
    bool ok = e == 0;
    if (platform::stopRequested()) {
      say(nullptr, "interrupted");
      return kInterrupted;
    }
    if (!ok && options.input == "-") {
      say(nullptr, "cannot take the table from standard input: " + fileMessage(e));
      return kToolError;
    }
    if (!ok) {
      say(nullptr, "cannot read '" + options.input + "': " + fileMessage(e));
      return kUsageError;
    }
  }
  TableForm form;
  CopyError placing;
  if (options.csv) {
    CsvPlacement placed = placeCsvTable(tableFile, dir.file(kToolInput), options.handleBom, form);
    placing = placed.copy;
    if (placed.fault.kind != CsvFault::none) {
      say(nullptr, faultText(placed.fault) +
                       "; the table is not in the CSV form that --csv reads (a quote opens and closes a whole "
                       "field, and one inside it is written twice); no output written");
      return kShapeFailed;
    }
    if (placed.noCarriers) {
      say(nullptr,
          "the table holds every control byte; --csv needs four that it does not hold to carry its quoted "
          "';', CR, LF and quotes through the tool; no output written");
      return kUsageError;
    }
  } else {
    placing = placeTable(tableFile, dir.file(kToolInput), options.convertLineEnds, options.handleBom, form);
  }
  if (placing.error != 0) {
    if (placing.writing) {
      say(nullptr,
          "cannot write the table's working copy in '" + parentOf(dir.path()) + "': " + fileMessage(placing.error));
      return kToolError;
    }
    say(nullptr, "cannot read '" + options.input + "': " + fileMessage(placing.error));
    return kUsageError;
  }
  std::uint64_t tableSize = sizeOf(dir.file(kToolInput));
  if (tableSize == 0) {
    say(nullptr, "cannot read '" + options.input + "': the table is empty");
    return kUsageError;
  }
  if (platform::stopRequested()) {
    say(nullptr, "interrupted");
    return kInterrupted;
  }
  // A spreadsheet export's names go to the tool as its header's values do.
  std::vector<std::string> toolColumns = columns;
  if (form.csv)
    for (std::string& c : toolColumns) c = carriedName(c, form.carriers);
  if (int code = checkNames(dir.file(kToolInput), toolColumns, options.columns); code != kSuccess) return code;

  // The tool's VELDRAK.OUT is made beforehand with the bits of the OUTPUT it
  // replaces (the tool writes into a file that is there), so that it can be
  // renamed in as it is; a file its owner may not write is copied instead.
  bool toolMadeOutput = output.renamedIn() && !form.changesOutput() &&
                        (output.facts.kind == platform::FileKind::missing || (output.facts.permissions & 0200) != 0);
  std::string tool = toolProgram(options);
  ProgressLine progress(!options.quiet && platform::errorIsTerminal(), tableSize * columns.size());
  // A spreadsheet export's quotes are all gone from its tool's form.
  ShapeAhead shapeAhead(dir.file(kToolInput), form.csv);
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (toolMadeOutput && output.facts.kind == platform::FileKind::regular) {
      std::FILE* f = nullptr;
      if (int e = platform::createFile(dir.file(kToolOutput), &output.facts, f); e != 0 || std::fclose(f) != 0) {
        say(&progress, "cannot write " + output.described() + ": " + systemMessage(e != 0 ? e : errno));
        return kToolError;
      }
    }
    // The last run's output is given the table's form while it is written.
    StreamedOutput streamed;
    bool streaming = false;
    if (k + 1 == columns.size() && !toolMadeOutput && output.renamedIn() && form.changesOutput()) {
      int made = 0;
      streaming = streamed.start(dir, form, output, made);
      if (made != 0) {
        say(&progress, "cannot write " + output.described() + ": " + systemMessage(made));
        return kToolError;
      }
    }
    ToolRun run = runTool(tool, toolColumns[k], dir, options.verbose, progress, tableSize * k, streamed.follower.get());
    if (run.startError != 0) {
      say(&progress, "cannot run the tool '" + tool + "': " + systemMessage(run.startError));
      return kToolError;
    }
    if (k == 0)
      title.bytes = form.csv ? form.header + std::string(lineEndText(form.lineEnd)) : readWhole(dir.file(kToolTitle));
    log.bytes += form.csv ? restoredText(readWhole(dir.file(kToolLog)), form.carriers) : readWhole(dir.file(kToolLog));
    if (platform::stopRequested() && run.console.end != ToolEnd::broken) {
      say(&progress, "interrupted");
      return kInterrupted;
    }
    if (int code = reportToolEnd(run, options.columns[k], parentOf(dir.path()), typedBeyondAscii(options, k), progress);
        code != kSuccess)
      return code;
    if (k == 0) {
      if (int code = checkShape(run.console, dir.file(kToolInput), !options.checkShape, options.quiet,
                                shapeAhead.shape(), shapeAhead.quoteFree(), progress);
          code != kSuccess)
        return code;
    }
    if (k + 1 == columns.size()) {
      // The working copy is no longer read: its room goes back while the
      // rest of the output is given its form.
      std::error_code ignored;
      fs::remove(fs::path(dir.file(kToolInput)), ignored);
    }
    int streamError = streaming ? streamed.finish() : 0;
    if (streamError != 0) {
      if (platform::stopRequested()) {
        say(&progress, "interrupted");
        return kInterrupted;
      }
      say(&progress,
          "cannot write " + output.described() + ": " + systemMessage(streamError) + "; nothing was replaced");
      return kToolError;
    }
    if (k + 1 < columns.size()) {
      // The next column is dropped from this run's output.
      if (int e = platform::renameInto(dir.file(kToolOutput), dir.file(kToolInput)); e != 0) {
        say(&progress, "cannot pass the output on to the next run: " + systemMessage(e));
        return kToolError;
      }
    }
  }
  if (platform::stopRequested()) {
    say(&progress, "interrupted");
    return kInterrupted;
  }
  int code = deliver(dir, form, toolMadeOutput, targets, progress);
  if (code == kInterrupted) {
    say(&progress, "interrupted");
    return kInterrupted;
  }
  progress.clear();
  return code;
}

int runMain(int argc, char** argv) {
  platform::keepStandardStreams();
  platform::binaryStandardStreams();
  std::vector<std::string> args = platform::programArguments(argc, argv);
  Options options;
  std::string wrong = parseOptions(args, options);
  if (!wrong.empty()) {
    std::fprintf(stderr, "veldrak-run: %s\nTry 'veldrak-run --help' for more information.\n", wrong.c_str());
    return kUsageError;
  }
  if (options.help) {
    std::fputs(helpText().c_str(), stdout);
    return std::fflush(stdout) == 0 ? kSuccess : kToolError;
  }
  if (options.version) {
    std::fputs("veldrak-run " VELDRAK_VERSION "\n", stdout);
    return std::fflush(stdout) == 0 ? kSuccess : kToolError;
  }
  std::vector<std::string> columns;
  for (const std::string& c : options.columns) {
    if (options.encoding.empty()) {
      columns.push_back(c);
      continue;
    }
    std::string converted;
    // An empty text converts to any encoding there is: a failure names the
    // encoding, not the column.
    if (platform::toEncoding("", options.encoding, converted) != 0) {
      say(nullptr, "unknown encoding '" + options.encoding + "' (--encoding); " + platform::encodingNamesHint());
      return kUsageError;
    }
    if (int e = platform::toEncoding(c, options.encoding, converted); e != 0) {
      say(nullptr, "cannot convert the column name '" + c + "' to " + options.encoding + ": " + systemMessage(e));
      return kUsageError;
    }
    // A spreadsheet export's CR and LF go to the tool carried.
    if (converted.find_first_of(options.csv ? std::string_view("\0", 1) : std::string_view("\r\n\0", 3)) !=
        std::string::npos) {
      say(nullptr, "the column name '" + c + "' in " + options.encoding +
                       " holds a CR, LF or NUL byte, which ends the tool's command line");
      return kUsageError;
    }
    columns.push_back(converted);
  }
  return runJob(options, columns);
}

}  // namespace run
