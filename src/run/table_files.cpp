#include "run/table_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "fields/field_walker.hpp"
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

// Copies from the current place of `from` to `to`; with `lfToCrLf` every LF
// becomes CR LF, and a CR met ends the copy with `crMet` set.
CopyError copySpan(std::FILE* from, std::FILE* to, bool lfToCrLf, bool& crMet) {
  LfToCrLf lines;
  SameBytes same;
  StreamResult r = streamTable(from, to, lfToCrLf ? static_cast<BlockForm&>(lines) : same);
  crMet = r.refused;
  return {r.error, r.error != 0 && !r.readFailed};
}

}  // namespace

CopyError placeTable(const std::string& table, const std::string& target, bool convertLf, bool handleBom,
                     TableForm& form) {
  errno = 0;
  File in(std::fopen(table.c_str(), "rb"));
  if (!in) return {errorOr(ENOENT), false};
  // The first block tells whether the table can go as it is: a table that
  // holds a CR there is no LF table.
  std::string head(kBlock, '\0');
  head.resize(std::fread(head.data(), 1, head.size(), in.get()));
  if (std::ferror(in.get())) return {errorOr(EIO), false};
  form.bom = handleBom && head.substr(0, kBom.size()) == kBom;
  form.lfLines = convertLf && head.find('\r') == std::string::npos;
  if (!form.bom && !form.lfLines) {
    in.reset();
    if (platform::linkFile(table, target) == 0) return {};
    in.reset(std::fopen(table.c_str(), "rb"));
    if (!in) return {errorOr(ENOENT), false};
  }
  long skip = form.bom ? static_cast<long>(kBom.size()) : 0;
  for (;;) {
    if (std::fseek(in.get(), skip, SEEK_SET) != 0) return {errorOr(EIO), false};
    errno = 0;
    File out(std::fopen(target.c_str(), "wb"));
    if (!out) return {errorOr(EACCES), true};
    bool crMet = false;
    if (CopyError e = copySpan(in.get(), out.get(), form.lfLines, crMet); e.error != 0) return e;
    if (crMet) {
      // A CR further on: the table is not an LF table after all.
      form.lfLines = false;
      continue;
    }
    if (std::fclose(out.release()) != 0) return {errorOr(ENOSPC), true};
    return {};
  }
}

std::unique_ptr<BlockForm> outputForm(const TableForm& form) {
  if (form.csv) return std::make_unique<CsvEncoder>(form.carriers, form.lineEnd);
  // An LF table held no CR, so every CR of the output is a line end's.
  if (form.lfLines) return std::make_unique<DropCr>();
  return std::make_unique<SameBytes>();
}

std::string_view markOf(const TableForm& form) { return form.bom ? kBom : std::string_view(); }

int restoreOutput(const std::string& source, std::FILE* to, const TableForm& form) {
  errno = 0;
  File in(std::fopen(source.c_str(), "rb"));
  if (!in) return errorOr(ENOENT);
  if (int e = writeBlock(to, markOf(form)); e != 0) return e;
  std::unique_ptr<BlockForm> restore = outputForm(form);
  return streamTable(in.get(), to, *restore).error;
}

void ShapeReader::endLine() {
  if (quote_ == Quote::closing && crossed_ && shape_.quotedSeparatorLine == 0)
    shape_.quotedSeparatorLine = shape_.lines + 1;
  ++shape_.lines;
  if (shape_.lines == 1) {
    shape_.headerFields = fields_;
  } else if (fields_ != shape_.headerFields && shape_.badLine == 0) {
    shape_.badLine = shape_.lines;
    shape_.badFields = fields_;
  }
  lastEmpty_ = shape_.lines > 1 && length_ == 0;
  fields_ = 1;
  length_ = 0;
  lastWasLf_ = false;
  open_ = false;
  fieldStart_ = true;
  quote_ = Quote::none;
  crossed_ = false;
}

namespace {

// The bytes that only lengthen a line: all but the line ends, NUL, the
// byte 26, the quote and the separator; `withBlank` when a blank is one too
// (everywhere but at a field's start outside quotes).
struct PlainBytes {
  bool plain[256];
  constexpr explicit PlainBytes(bool withBlank) : plain() {
    for (bool& b : plain) b = true;
    for (int c : {0, 10, 13, 26, 34, 59}) plain[c] = false;
    plain[32] = withBlank;
  }
};
constexpr PlainBytes kPlainAndBlank(true);
constexpr PlainBytes kPlain(false);

}  // namespace

bool ShapeReader::take(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size() && !done_; ++i) {
    char c = bytes[i];
    const bool* plain = quote_ == Quote::none && fieldStart_ ? kPlain.plain : kPlainAndBlank.plain;
    if (!crEnded_ && quote_ != Quote::closing && plain[static_cast<unsigned char>(c)]) {
      // The bulk of a table: a run of such bytes at once.
      std::size_t end = i + 1;
      while (end < bytes.size() && plain[static_cast<unsigned char>(bytes[end])]) ++end;
      open_ = true;
      length_ += static_cast<long long>(end - i);
      lastWasLf_ = false;
      if (shape_.lines == 0) shape_.header.append(bytes.substr(i, end - i));
      if (quote_ == Quote::none) fieldStart_ = false;
      i = end - 1;
      continue;
    }
    if (crEnded_) {
      crEnded_ = false;
      if (c == '\n') continue;
    }
    if (c == '\x1a') {
      done_ = true;
      break;
    }
    if (c == '\r' && !lastWasLf_) {
      endLine();
      crEnded_ = true;
      done_ = headerOnly_;
      continue;
    }
    open_ = true;
    if (c == '\0') {
      lastWasLf_ = false;
      continue;
    }
    ++length_;
    lastWasLf_ = c == '\n';
    if (shape_.lines == 0) shape_.header += c;
    if (quote_ == Quote::closing) {
      if (c == '"') {
        quote_ = Quote::inside;  // a quote written twice
        continue;
      }
      if (crossed_ && shape_.quotedSeparatorLine == 0) shape_.quotedSeparatorLine = shape_.lines + 1;
      quote_ = Quote::none;
    }
    if (c == ';') {
      ++fields_;
      if (quote_ == Quote::inside) {
        crossed_ = true;
      } else {
        fieldStart_ = true;
      }
    } else if (quote_ == Quote::inside) {
      if (c == '"') quote_ = Quote::closing;
    } else if (fieldStart_ && c == '"') {
      quote_ = Quote::inside;
      crossed_ = false;
      fieldStart_ = false;
    } else if (c != ' ') {
      fieldStart_ = false;
    }
  }
  return !done_;
}

ShapeReader ShapeReader::afterHeader(long long headerFields) {
  // Its first line counts as the header's, so that its own are compared.
  ShapeReader reader(false);
  reader.shape_.lines = 1;
  reader.shape_.headerFields = headerFields;
  return reader;
}

void ShapeReader::continueWith(const ShapeReader& later) {
  const long long before = shape_.lines;
  const Shape& s = later.shape_;
  auto place = [&](long long line) { return line == 0 ? 0 : before + line - 1; };
  if (shape_.badLine == 0 && s.badLine != 0) {
    shape_.badLine = place(s.badLine);
    shape_.badFields = s.badFields;
  }
  if (shape_.quotedSeparatorLine == 0 && s.quotedSeparatorLine != 0)
    shape_.quotedSeparatorLine = place(s.quotedSeparatorLine);
  shape_.lines = before + s.lines - 1;
  done_ = later.done_;
  fields_ = later.fields_;
  length_ = later.length_;
  lastWasLf_ = later.lastWasLf_;
  crEnded_ = later.crEnded_;
  open_ = later.open_;
  lastEmpty_ = later.lastEmpty_;
  fieldStart_ = later.fieldStart_;
  quote_ = later.quote_;
  crossed_ = later.crossed_;
}

Shape ShapeReader::finish() {
  if (open_ && !(headerOnly_ && shape_.lines > 0)) endLine();
  // A bad line that is the last and empty becomes a "" row: allowed.
  shape_.lastLineEmpty = lastEmpty_;
  if (shape_.badLine == shape_.lines && lastEmpty_) {
    shape_.badLine = 0;
    shape_.badFields = 0;
  }
  return shape_;
}

namespace {

// A table's shape is read in blocks of this size, each cut into stretches
// of lines that threads read at once; a smaller block is read in one.
constexpr std::size_t kShapeBlock = std::size_t{16} << 20;
constexpr std::size_t kLeastStretch = std::size_t{1} << 20;

// Where the line after the first CR from `from` on that surely ends one
// begins: a CR with no LF before it ends its line whatever came before
// (an LF before it may be in the line, and then the CR is too).
std::size_t nextLineStart(std::string_view block, std::size_t from) {
  for (std::size_t i = std::max<std::size_t>(from, 1); i < block.size(); ++i) {
    const void* cr = std::memchr(block.data() + i, '\r', block.size() - i);
    if (cr == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const char*>(cr) - block.data());
    if (block[i - 1] == '\n') continue;
    if (i + 1 < block.size() && block[i + 1] == '\n') ++i;
    return i + 1;
  }
  return std::string_view::npos;
}

// `reader` takes `block` in stretches of whole lines on up to `threads`
// threads; false once no more is needed (the byte 26 met).
bool takeInStretches(ShapeReader& reader, std::string_view block, unsigned threads) {
  std::size_t from = 0;
  if (reader.lines() == 0) {
    // The header first: every stretch compares its lines with it.
    from = nextLineStart(block, 0);
    if (from == std::string_view::npos) return reader.take(block);
    if (!reader.take(block.substr(0, from))) return false;
  }
  std::size_t n = std::min<std::size_t>(threads, (block.size() - from) / kLeastStretch);
  if (n < 2) return reader.take(block.substr(from));
  std::size_t piece = (block.size() - from) / n;
  std::vector<std::size_t> starts = {from};
  for (std::size_t i = 1; i < n; ++i) {
    std::size_t at = nextLineStart(block, from + i * piece);
    if (at != std::string_view::npos && at > starts.back() && at < block.size()) starts.push_back(at);
  }
  starts.push_back(block.size());
  std::vector<ShapeReader> later;
  for (std::size_t k = 2; k < starts.size(); ++k) later.push_back(ShapeReader::afterHeader(reader.headerFields()));
  std::vector<char> more(starts.size() - 1, 1);
  {
    std::vector<std::thread> reading;
    for (std::size_t k = 1; k + 1 < starts.size(); ++k)
      reading.emplace_back(
          [&, k]() { more[k] = later[k - 1].take(block.substr(starts[k], starts[k + 1] - starts[k])) ? 1 : 0; });
    more[0] = reader.take(block.substr(starts[0], starts[1] - starts[0])) ? 1 : 0;
    for (std::thread& t : reading) t.join();
  }
  if (more[0] == 0) return false;
  for (std::size_t k = 1; k + 1 < starts.size(); ++k) {
    reader.continueWith(later[k - 1]);
    if (more[k] == 0) return false;
  }
  return true;
}

}  // namespace

Shape readShape(const std::string& table, bool headerOnly, const std::atomic<bool>* stop) {
  errno = 0;
  File in(std::fopen(table.c_str(), "rb"));
  if (!in) {
    Shape failed;
    failed.error = errorOr(ENOENT);
    return failed;
  }
  ShapeReader reader(headerOnly);
  // The header alone is read in one block; a whole table on several threads.
  const std::size_t block = headerOnly ? kBlock : kShapeBlock;
  const unsigned threads = headerOnly ? 1 : std::max(1U, std::min(8U, std::thread::hardware_concurrency()));
  std::unique_ptr<char[]> buffer(new char[block]);
  int error = 0;
  for (;;) {
    if (stop != nullptr && stop->load()) {
      error = ECANCELED;
      break;
    }
    std::size_t got = std::fread(buffer.get(), 1, block, in.get());
    if (got == 0) {
      if (std::ferror(in.get())) error = errorOr(EIO);
      break;
    }
    if (!takeInStretches(reader, std::string_view(buffer.get(), got), threads)) break;
  }
  Shape shape = reader.finish();
  shape.error = error;
  return shape;
}

std::vector<long long> fieldsNamed(std::string_view header, std::string_view name) {
  // The name as the tool makes it from its command line.
  std::string wanted(name);
  fields::lowerCase(wanted);
  wanted = std::string(fields::trimLeadingBlanks(fields::trimTrailingBlanks(wanted)));
  std::vector<long long> found;
  long long index = 1;
  for (;;) {
    std::size_t at = header.find(fields::kSeparator);
    if (fields::equalsLowerCased(fields::normaliseField(header.substr(0, at)), wanted)) found.push_back(index);
    if (at == std::string_view::npos) return found;
    header.remove_prefix(at + 1);
    ++index;
  }
}

bool holdsQuote(const std::string& table) {
  File in(std::fopen(table.c_str(), "rb"));
  if (!in) return true;
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  for (;;) {
    std::size_t got = std::fread(buffer.get(), 1, kBlock, in.get());
    if (got == 0) return std::ferror(in.get()) != 0;
    if (std::memchr(buffer.get(), '"', got) != nullptr) return true;
  }
}

}  // namespace run
