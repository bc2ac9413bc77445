#include "run/job.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "platform/job_child.hpp"
#include "platform/job_files.hpp"
#include "platform/job_stop.hpp"
#include "platform/job_text.hpp"
#include "run/progress_line.hpp"
#include "run/table_files.hpp"
#include "run/tool_console.hpp"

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
constexpr const char* kRestored = "output";
constexpr int kReadWaitMs = 250;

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

bool writeWhole(const std::string& name, const std::string& bytes) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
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
ToolRun runTool(const std::string& tool, const std::string& column, const PrivateDirectory& dir, bool verbose,
                ProgressLine& progress, std::uint64_t doneBefore) {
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
    progress.update(doneBefore + sizeOf(dir.file(kToolOutput)));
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
int reportToolEnd(const ToolRun& run, const std::string& column, ProgressLine& progress) {
  const ToolConsole& c = run.console;
  switch (c.end) {
    case ToolEnd::done: return kSuccess;
    case ToolEnd::broken: say(&progress, "interrupted; the tool reported *Unterbrochen*"); return kInterrupted;
    case ToolEnd::notFound:
      say(&progress, "column '" + column + "' not found in the table's header (the tool reported STOP)");
      return kColumnNotFound;
    case ToolEnd::error:
      if (c.errorNumber != 0)
        say(&progress, "the tool reported error " + std::to_string(c.errorNumber) + " (" +
                           fromCodePage437(c.reportText) + ") " + phaseOf(c));
      else
        say(&progress, "the tool reported '" + fromCodePage437(c.reportText) + "' " + phaseOf(c));
      return kToolError;
    case ToolEnd::unfinished: break;
  }
  say(&progress, "the tool ended without its closing report (exit code " + std::to_string(run.exitCode) + ")");
  return kToolError;
}

std::string figureText(long long n) { return std::to_string(n); }

// The shape check: the survey's figures settle it when they equal the
// header's count; only otherwise is the table read for the first line at
// fault, so a good table is read by the tool alone.
int checkShape(const ToolConsole& c, const std::string& table, bool quiet, ProgressLine& progress) {
  Shape header = readShape(table, true);
  auto fields = static_cast<double>(header.headerFields);
  if (header.error == 0 && c.maxColumns == fields && c.minColumns == fields) return kSuccess;
  Shape shape = readShape(table, false);
  if (shape.error != 0) {
    say(&progress, "cannot read the table for the shape check: " + fileMessage(shape.error));
    return kToolError;
  }
  if (shape.badLine != 0) {
    say(&progress, "line " + figureText(shape.badLine) + " has " + figureText(shape.badFields) +
                       " fields, the header " + figureText(shape.headerFields) +
                       " (a ';' inside quotes, or a ragged row?); no output written, --ragged accepts it");
    return kShapeFailed;
  }
  if (shape.lastLineEmpty && !quiet)
    say(&progress, "note: the last line (line " + figureText(shape.lines) + ") is empty; it is written as a \"\" row");
  return kSuccess;
}

// Moves the tool's output to OUTPUT in the table's form: renamed into place
// when it needs no change, else written beside it and renamed.
int deliver(const PrivateDirectory& dir, const TableForm& form, const std::string& output, ProgressLine& progress) {
  std::string result = dir.file(kToolOutput);
  if (output == "-") {
    int e = restoreOutput(result, stdout, form);
    if (e == 0 && std::fflush(stdout) != 0) e = errno;
    if (e != 0) {
      say(&progress, "cannot write standard output: " + fileMessage(e));
      return kToolError;
    }
    return kSuccess;
  }
  if (form.bom || form.lfLines) {
    std::string restored = dir.file(kRestored);
    std::FILE* f = std::fopen(restored.c_str(), "wb");
    int e = f == nullptr ? errno : restoreOutput(result, f, form);
    if (f != nullptr && std::fclose(f) != 0 && e == 0) e = errno;
    if (e != 0) {
      say(&progress, "cannot write '" + output + "': " + fileMessage(e));
      return kToolError;
    }
    result = restored;
  }
  if (int e = platform::renameInto(result, output); e != 0) {
    say(&progress, "cannot put '" + output + "' in place: " + systemMessage(e));
    return kToolError;
  }
  return kSuccess;
}

}  // namespace

int runJob(const Options& options, const std::vector<std::string>& columns) {
  platform::watchStopEvents();
  // Beside OUTPUT, so that the result is renamed into place; else in the
  // system's temporary directory.
  std::string parent = platform::temporaryDirectory();
  if (options.output != "-") {
    fs::path p = fs::path(options.output).parent_path();
    parent = p.empty() ? "." : p.string();
  }
  std::string made;
  if (int e = platform::makePrivateDirectory(parent, ".veldrak-run-", made); e != 0) {
    say(nullptr, "cannot make a working directory in '" + parent + "': " + systemMessage(e));
    return kToolError;
  }
  PrivateDirectory dir(made);

  std::string table = options.input;
  if (table == "-") {
    table = dir.file(kStandardInput);
    std::FILE* f = std::fopen(table.c_str(), "wb");
    std::unique_ptr<char[]> buffer(new char[1 << 20]);
    bool ok = f != nullptr;
    while (ok) {
      std::size_t got = std::fread(buffer.get(), 1, 1 << 20, stdin);
      if (got == 0) break;
      ok = std::fwrite(buffer.get(), 1, got, f) == got;
    }
    ok = ok && !std::ferror(stdin);
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    if (!ok) {
      say(nullptr, "cannot take the table from standard input");
      return kToolError;
    }
  }
  TableForm form;
  if (int e = placeTable(table, dir.file(kToolInput), options.convertLineEnds, options.handleBom, form); e != 0) {
    say(nullptr, "cannot read '" + options.input + "': " + fileMessage(e));
    return kUsageError;
  }

  std::string tool = toolProgram(options);
  std::uint64_t tableSize = sizeOf(dir.file(kToolInput));
  ProgressLine progress(!options.quiet && platform::errorIsTerminal(), tableSize * columns.size());
  std::string title;
  std::string log;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    ToolRun run = runTool(tool, columns[k], dir, options.verbose, progress, tableSize * k);
    if (run.startError != 0) {
      say(&progress, "cannot run the tool '" + tool + "': " + systemMessage(run.startError));
      return kToolError;
    }
    if (k == 0) title = readWhole(dir.file(kToolTitle));
    log += readWhole(dir.file(kToolLog));
    if (platform::stopRequested() && run.console.end != ToolEnd::broken) {
      say(&progress, "interrupted");
      return kInterrupted;
    }
    if (int code = reportToolEnd(run, options.columns[k], progress); code != kSuccess) return code;
    if (k == 0 && options.checkShape) {
      if (int code = checkShape(run.console, dir.file(kToolInput), options.quiet, progress); code != kSuccess)
        return code;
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
  if (int code = deliver(dir, form, options.output, progress); code != kSuccess) return code;
  progress.clear();
  for (const auto& [name, bytes, what] :
       {std::tuple{options.titleFile, title, "header line"}, std::tuple{options.logFile, log, "run records"}}) {
    if (!name.empty() && !writeWhole(name, bytes)) {
      say(nullptr, std::string("cannot keep the ") + what + " in '" + name + "'");
      return kToolError;
    }
  }
  return kSuccess;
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
    if (int e = platform::toEncoding(c, options.encoding, converted); e != 0) {
      say(nullptr, "cannot convert the column name '" + c + "' to " + options.encoding + ": " + systemMessage(e));
      return kUsageError;
    }
    columns.push_back(converted);
  }
  return runJob(options, columns);
}

}  // namespace run
