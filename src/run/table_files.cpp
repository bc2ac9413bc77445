#include "run/table_files.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/job_files.hpp"

namespace run {

namespace {

constexpr std::size_t kBlock = 1 << 20;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

int errorOr(int fallback) { return errno != 0 ? errno : fallback; }

bool writeAll(std::FILE* to, const char* data, std::size_t size) {
  return size == 0 || std::fwrite(data, 1, size, to) == size;
}

// Copies from the current place of `from` to `to`; with `lfToCrLf` every LF
// becomes CR LF, and a CR met ends the copy with `crMet` set.
int copySpan(std::FILE* from, std::FILE* to, bool lfToCrLf, bool& crMet) {
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  for (;;) {
    std::size_t got = std::fread(buffer.get(), 1, kBlock, from);
    if (got == 0) return std::ferror(from) ? errorOr(EIO) : 0;
    const char* p = buffer.get();
    const char* end = p + got;
    if (!lfToCrLf) {
      if (!writeAll(to, p, got)) return errorOr(ENOSPC);
      continue;
    }
    if (std::memchr(p, '\r', got) != nullptr) {
      crMet = true;
      return 0;
    }
    while (p < end) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      const char* stop = lf == nullptr ? end : lf;
      if (!writeAll(to, p, static_cast<std::size_t>(stop - p))) return errorOr(ENOSPC);
      if (lf == nullptr) break;
      if (!writeAll(to, "\r\n", 2)) return errorOr(ENOSPC);
      p = lf + 1;
    }
  }
}

}  // namespace

int placeTable(const std::string& table, const std::string& target, bool convertLf, bool handleBom, TableForm& form) {
  errno = 0;
  File in(std::fopen(table.c_str(), "rb"));
  if (!in) return errorOr(ENOENT);
  // The first block tells whether the table can go as it is: a table that
  // holds a CR there is no LF table.
  std::string head(kBlock, '\0');
  head.resize(std::fread(head.data(), 1, head.size(), in.get()));
  if (std::ferror(in.get())) return errorOr(EIO);
  form.bom = handleBom && head.substr(0, kBom.size()) == kBom;
  form.lfLines = convertLf && head.find('\r') == std::string::npos;
  if (!form.bom && !form.lfLines) {
    in.reset();
    if (platform::linkFile(table, target) == 0) return 0;
    in.reset(std::fopen(table.c_str(), "rb"));
    if (!in) return errorOr(ENOENT);
  }
  long skip = form.bom ? static_cast<long>(kBom.size()) : 0;
  for (;;) {
    if (std::fseek(in.get(), skip, SEEK_SET) != 0) return errorOr(EIO);
    errno = 0;
    File out(std::fopen(target.c_str(), "wb"));
    if (!out) return errorOr(EACCES);
    bool crMet = false;
    if (int e = copySpan(in.get(), out.get(), form.lfLines, crMet); e != 0) return e;
    if (crMet) {
      // A CR further on: the table is not an LF table after all.
      form.lfLines = false;
      continue;
    }
    if (std::fclose(out.release()) != 0) return errorOr(ENOSPC);
    return 0;
  }
}

int restoreOutput(const std::string& source, std::FILE* to, const TableForm& form) {
  errno = 0;
  File in(std::fopen(source.c_str(), "rb"));
  if (!in) return errorOr(ENOENT);
  if (form.bom && !writeAll(to, kBom.data(), kBom.size())) return errorOr(ENOSPC);
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  for (;;) {
    std::size_t got = std::fread(buffer.get(), 1, kBlock, in.get());
    if (got == 0) return std::ferror(in.get()) ? errorOr(EIO) : 0;
    if (!form.lfLines) {
      if (!writeAll(to, buffer.get(), got)) return errorOr(ENOSPC);
      continue;
    }
    // The table held no CR, so every CR of the output is a line end's.
    const char* p = buffer.get();
    const char* end = p + got;
    while (p < end) {
      const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
      const char* stop = cr == nullptr ? end : cr;
      if (!writeAll(to, p, static_cast<std::size_t>(stop - p))) return errorOr(ENOSPC);
      p = cr == nullptr ? end : cr + 1;
    }
  }
}

Shape readShape(const std::string& table, bool headerOnly) {
  Shape shape;
  errno = 0;
  File in(std::fopen(table.c_str(), "rb"));
  if (!in) {
    shape.error = errorOr(ENOENT);
    return shape;
  }
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  long long fields = 1;
  long long length = 0;    // bytes in the line so far
  bool lastWasLf = false;  // the byte before went into the line and was an LF
  bool crEnded = false;    // the line before ended at a CR; an LF now goes with it
  bool open = false;       // a byte of a new line has been taken
  bool lastEmpty = false;
  auto endLine = [&]() {
    ++shape.lines;
    if (shape.lines == 1) {
      shape.headerFields = fields;
    } else if (fields != shape.headerFields && shape.badLine == 0) {
      shape.badLine = shape.lines;
      shape.badFields = fields;
    }
    lastEmpty = shape.lines > 1 && length == 0;
    fields = 1;
    length = 0;
    lastWasLf = false;
    open = false;
  };
  bool stop = false;
  while (!stop) {
    std::size_t got = std::fread(buffer.get(), 1, kBlock, in.get());
    if (got == 0) {
      if (std::ferror(in.get())) shape.error = errorOr(EIO);
      break;
    }
    for (std::size_t i = 0; i < got && !stop; ++i) {
      char c = buffer[i];
      if (crEnded) {
        crEnded = false;
        if (c == '\n') continue;
      }
      if (c == '\x1a') {
        stop = true;
      } else if (c == '\r' && !lastWasLf) {
        endLine();
        crEnded = true;
        stop = headerOnly;
      } else {
        open = true;
        if (c == '\0') {
          lastWasLf = false;
          continue;
        }
        ++length;
        lastWasLf = c == '\n';
        if (c == ';') ++fields;
      }
    }
  }
  if (open && !(headerOnly && shape.lines > 0)) endLine();
  // A bad line that is the last and empty becomes a "" row: allowed.
  shape.lastLineEmpty = lastEmpty;
  if (shape.badLine == shape.lines && lastEmpty) {
    shape.badLine = 0;
    shape.badFields = 0;
  }
  return shape;
}

}  // namespace run
