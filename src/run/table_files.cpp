#include "run/table_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "fields/field_walker.hpp"
#include "platform/file_seek.hpp"
#include "platform/job_files.hpp"
#include "run/block_pipeline.hpp"

#include "runtime/byte_scan.hpp"

namespace run {

namespace {

constexpr std::size_t kBlock = 1 << 20;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

int errorOr(int fallback) { return errno != 0 ? errno : fallback; }

// The bytes of an open file from a place on, read where each block lies.
class FileBlocks final : public BlockInput {
 public:
  explicit FileBlocks(std::FILE* file) : file_(file) {}
  int reach(std::uint64_t /*known*/, std::uint64_t& reached, bool& final) override {
    reached = ~std::uint64_t{0};
    final = false;
    return 0;
  }
  long long readAt(char* into, std::size_t size, std::uint64_t at, int& error) override {
    return platform::readFileAt(file_, into, size, at, error);
  }

 private:
  std::FILE* file_;
};

// Threads that turn a table on its way in, while the tool does not run yet.
unsigned placingThreads() { return std::clamp(std::thread::hardware_concurrency(), 1U, 6U); }

// Copies `from` from `skip` on to `to`; with `lfToCrLf` every LF becomes
// CR LF, and a CR met ends the copy with `crMet` set.
CopyError copySpan(std::FILE* from, std::uint64_t skip, std::FILE* to, bool lfToCrLf, bool& crMet) {
  FileBlocks blocks(from);
  BlockPipeline copy(
      blocks, skip,
      [lfToCrLf]() -> std::unique_ptr<BlockForm> {
        if (lfToCrLf) return std::make_unique<LfToCrLf>();
        return std::make_unique<SameBytes>();
      },
      [to](std::string_view bytes) {
        platform::setAsideRoom(to, bytes.size());
        return writeBlock(to, bytes);
      });
  StreamResult r = copy.run(placingThreads());
  platform::returnRoom(to);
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
  const std::uint64_t skip = form.bom ? kBom.size() : 0;
  for (;;) {
    if (!form.bom && !form.lfLines) {
      in.reset();
      if (platform::linkFile(table, target) == 0) return {};
      in.reset(std::fopen(table.c_str(), "rb"));
      if (!in) return {errorOr(ENOENT), false};
    }
    errno = 0;
    File out(std::fopen(target.c_str(), "wb"));
    if (!out) return {errorOr(EACCES), true};
    bool crMet = false;
    if (CopyError e = copySpan(in.get(), skip, out.get(), form.lfLines, crMet); e.error != 0) return e;
    if (crMet) {
      // A CR further on: the table is not an LF table after all.
      out.reset();
      std::remove(target.c_str());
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

// The bytes of a stretch of a table as bit masks, one word per 64 bytes:
// the separators, the quotes, the CRs and the bytes a line seldom holds
// (NUL, the byte 26), which the lines holding one are read byte by byte for.
struct StretchMasks {
  std::vector<std::uint64_t> separators, quotes, crs, rare;
  // Bit i set when the quotes from the stretch's start up to byte i, that
  // one included, are odd in number.
  std::vector<std::uint64_t> oddQuotes;
  std::size_t base = 0;  // where in the bytes the stretch starts
  std::size_t size = 0;  // its bytes; no bit past them is set

  bool covers(std::size_t at) const { return at >= base && at < base + size; }
};

namespace {

// Lines longer than this are read byte by byte.
constexpr std::size_t kMaskedStretch = std::size_t{64} << 10;

void maskWord(const char* p, std::uint64_t& separators, std::uint64_t& quotes, std::uint64_t& crs,
              std::uint64_t& rare) {
#if defined(__SSE2__)
  separators = quotes = crs = rare = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::ptrdiff_t{16} * k));
    auto bits = [&](__m128i m) { return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(m))} << (16 * k); };
    separators |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(';')));
    quotes |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
    crs |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    rare |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_cmpeq_epi8(v, _mm_set1_epi8('\x1a'))));
  }
#else
  separators = quotes = crs = rare = 0;
  for (unsigned i = 0; i < 64; ++i) {
    separators |= std::uint64_t{p[i] == ';'} << i;
    quotes |= std::uint64_t{p[i] == '"'} << i;
    crs |= std::uint64_t{p[i] == '\r'} << i;
    rare |= std::uint64_t{p[i] == '\0' || p[i] == '\x1a'} << i;
  }
#endif
}

// The running parity of the quotes, word by word: `odd` all ones after an
// odd number of them.
std::uint64_t oddQuotesOf(std::uint64_t quotes, std::uint64_t& odd) {
  for (unsigned shift = 1; shift < 64; shift *= 2) quotes ^= quotes << shift;
  quotes ^= odd;
  odd = 0 - (quotes >> 63);
  return quotes;
}

#if defined(VELDRAK_AVX2_TARGET)
// The bits of the bytes of 32 that `mask` marks, placed at `shift`.
VELDRAK_AVX2_TARGET inline std::uint64_t bitsAt(__m256i mask, int shift) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(mask))} << shift;
}

// As maskWord, 32 bytes at a time.
VELDRAK_AVX2_TARGET void maskWordWide(const char* p, std::uint64_t& separators, std::uint64_t& quotes,
                                      std::uint64_t& crs, std::uint64_t& rare) {
  separators = quotes = crs = rare = 0;
  for (int k = 0; k < 2; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + std::ptrdiff_t{32} * k));
    separators |= bitsAt(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(';')), 32 * k);
    quotes |= bitsAt(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')), 32 * k);
    crs |= bitsAt(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')), 32 * k);
    rare |= bitsAt(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\x1a'))),
        32 * k);
  }
}

bool detectWideMasks() {
  // Static initialisers may run before the compiler's own processor check.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

const bool kWideMasks = detectWideMasks();
#endif

void buildMasks(StretchMasks& m, std::string_view bytes, std::size_t base) {
  m.base = base;
  m.size = std::min(kMaskedStretch, bytes.size() - base);
  const std::size_t words = (m.size + 63) / 64;
  for (auto* v : {&m.separators, &m.quotes, &m.crs, &m.rare, &m.oddQuotes}) v->resize(words);
  std::uint64_t odd = 0;
  const char* p = bytes.data() + base;
  for (std::size_t w = 0; w < words; ++w) {
    char tail[64];
    const char* at = p + w * 64;
    if (m.size - w * 64 < 64) {
      // The last short word is copied out, its filler a plain byte.
      std::memset(tail, 'a', sizeof tail);
      std::memcpy(tail, at, m.size - w * 64);
      at = tail;
    }
#if defined(VELDRAK_AVX2_TARGET)
    if (kWideMasks)
      maskWordWide(at, m.separators[w], m.quotes[w], m.crs[w], m.rare[w]);
    else
#endif
      maskWord(at, m.separators[w], m.quotes[w], m.crs[w], m.rare[w]);
    m.oddQuotes[w] = oddQuotesOf(m.quotes[w], odd);
  }
}

unsigned bitCount(std::uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555U;
  bits = (bits & 0x3333333333333333U) + ((bits >> 2) & 0x3333333333333333U);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FU;
  return static_cast<unsigned>((bits * 0x0101010101010101U) >> 56);
}

// The first set bit of `bits` in [from, to), else `to`.
std::size_t nextBit(const std::vector<std::uint64_t>& bits, std::size_t from, std::size_t to) {
  if (from >= to) return to;
  std::size_t w = from / 64;
  std::uint64_t word = bits[w] & (~std::uint64_t{0} << (from % 64));
  const std::size_t lastWord = (to - 1) / 64;
  while (word == 0) {
    if (++w > lastWord) return to;
    word = bits[w];
  }
  return std::min(to, w * 64 + static_cast<std::size_t>(__builtin_ctzll(word)));
}

// What the masks tell of the line [start, end): its separators, whether it
// holds a quote or a NUL or byte 26, and whether a separator follows an odd
// number of the line's quotes. A ';' inside quotes always does: the quotes
// before the one that opens its field are even in number, and the quotes
// written twice between are too; or they are odd, and then so are those
// before the ';' that began the field. A line with no such separator holds
// no ';' inside quotes; one with some is read field by field.
struct LineBits {
  long long separators = 0;
  bool quotes = false;
  bool rare = false;
  bool separatorAfterOddQuotes = false;
};

LineBits lineBits(const StretchMasks& m, std::size_t start, std::size_t end) {
  LineBits line;
  if (start >= end) return line;
  const std::size_t first = start / 64;
  const std::size_t last = (end - 1) / 64;
  // The quotes from the stretch's start up to `start`, that one left out.
  const std::uint64_t before =
      ((m.oddQuotes[first] ^ m.quotes[first]) >> (start % 64) & 1) != 0 ? ~std::uint64_t{0} : 0;
  std::uint64_t quotes = 0;
  std::uint64_t rare = 0;
  std::uint64_t afterOdd = 0;
  for (std::size_t w = first; w <= last; ++w) {
    std::uint64_t in = ~std::uint64_t{0};
    if (w == first) in &= ~std::uint64_t{0} << (start % 64);
    if (w == last) in &= ~std::uint64_t{0} >> (63 - (end - 1) % 64);
    const std::uint64_t separators = m.separators[w] & in;
    line.separators += bitCount(separators);
    quotes |= m.quotes[w] & in;
    rare |= m.rare[w] & in;
    afterOdd |= separators & (m.oddQuotes[w] ^ before);
  }
  line.quotes = quotes != 0;
  line.rare = rare != 0;
  line.separatorAfterOddQuotes = afterOdd != 0;
  return line;
}

// Whether the line [start, end) of the stretch, which holds no NUL and no
// byte 26, has a field that opens a quote (after blanks) whose closing
// quote comes after a ';'.
bool quotedSeparatorIn(const StretchMasks& m, const char* d, std::size_t start, std::size_t end) {
  std::size_t field = start;
  while (field < end) {
    std::size_t q = field;
    while (q < end && d[q] == ' ') ++q;
    if (q < end && d[q] == '"') {
      std::size_t from = q + 1;
      std::size_t close = 0;
      for (;;) {
        close = nextBit(m.quotes, from, end);
        if (close == end) return false;  // inside quotes to the line's end
        if (close + 1 < end && d[close + 1] == '"') {
          from = close + 2;  // a quote written twice
          continue;
        }
        break;
      }
      if (nextBit(m.separators, q + 1, close) < close) return true;
      field = nextBit(m.separators, close + 1, end) + 1;
    } else {
      field = nextBit(m.separators, q, end) + 1;
    }
  }
  return false;
}

}  // namespace

std::size_t ShapeReader::takeWholeLines(std::string_view bytes, std::size_t at, StretchMasks& m) {
  for (;;) {
    if (at >= bytes.size()) return at;
    if (!m.covers(at)) buildMasks(m, bytes, at);
    const char* d = bytes.data() + m.base;
    const std::size_t start = at - m.base;
    // The line ends at its first CR with no LF of its own before it.
    std::size_t end = nextBit(m.crs, start, m.size);
    while (end < m.size && end > start && d[end - 1] == '\n') end = nextBit(m.crs, end + 1, m.size);
    if (end == m.size) {
      if (m.base == at) return at;  // longer than a stretch, or not ended in these bytes
      buildMasks(m, bytes, at);
      continue;
    }
    const LineBits line = lineBits(m, start, end);
    if (line.rare) return at;
    const long long fields = 1 + line.separators;
    if (shape_.quotedSeparatorLine == 0 && line.quotes && line.separatorAfterOddQuotes &&
        quotedSeparatorIn(m, d, start, end))
      shape_.quotedSeparatorLine = shape_.lines + 1;
    ++shape_.lines;
    if (fields != shape_.headerFields && shape_.badLine == 0) {
      shape_.badLine = shape_.lines;
      shape_.badFields = fields;
    }
    lastEmpty_ = end == start;
    at = m.base + end + 1;
    if (at == bytes.size()) {
      crEnded_ = true;
      return at;
    }
    if (bytes[at] == '\n') ++at;
  }
}

bool ShapeReader::take(std::string_view bytes) {
  StretchMasks masks;
  std::size_t i = 0;
  while (i < bytes.size() && !done_) {
    if (crEnded_) {
      crEnded_ = false;
      if (bytes[i] == '\n' && ++i == bytes.size()) break;
    }
    // After the header, whole lines without a NUL or a byte 26 are read by
    // their masks; the others byte by byte.
    if (!headerOnly_ && shape_.lines > 0 && !open_) {
      i = takeWholeLines(bytes, i, masks);
      if (i >= bytes.size() || crEnded_) break;
    }
    i = takeLine(bytes, i);
  }
  return !done_;
}

std::size_t ShapeReader::takeLine(std::string_view bytes, std::size_t from) {
  for (std::size_t i = from; i < bytes.size() && !done_; ++i) {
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
      return i + 1;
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
  return bytes.size();
}

ShapeReader ShapeReader::afterHeader(long long headerFields, bool afterCr) {
  // Its first line counts as the header's, so that its own are compared.
  ShapeReader reader(false);
  reader.shape_.lines = 1;
  reader.shape_.headerFields = headerFields;
  reader.crEnded_ = afterCr;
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

// A large table's shape is read in stretches of the file, one a thread, of
// at least this size.
constexpr std::size_t kLeastStretch = std::size_t{8} << 20;
constexpr unsigned kMostStretches = 6;

// The first CR in `bytes` from `from` on that surely ends a line: one with
// no LF before it (`before` is the byte before `bytes`). An LF before a CR
// may be in the line, and then the CR is too; any other byte before it
// ends the line there, whatever came before.
std::size_t sureLineEnd(std::string_view bytes, std::size_t from, char before) {
  while (from < bytes.size()) {
    const void* cr = std::memchr(bytes.data() + from, '\r', bytes.size() - from);
    if (cr == nullptr) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(cr) - bytes.data());
    if ((at == 0 ? before : bytes[at - 1]) != '\n') return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

// One thread's stretch: from just after the first sure line end at or
// after `begin` (from the table's start for the first) to just after the
// first one at or after `end`, or to the table's end.
struct Stretch {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  bool first = false;
  ShapeReader reader{false};
  bool took = false;  // it held bytes
  bool more = true;   // the byte 26 was not met
  int error = 0;
};

void readStretch(const std::string& table, Stretch& s, const std::atomic<bool>* stop) {
  errno = 0;
  File in(std::fopen(table.c_str(), "rb"));
  if (!in) {
    s.error = errorOr(ENOENT);
    return;
  }
  // From the byte before `begin`, which tells whether a CR there ends a line.
  std::uint64_t pos = s.first ? 0 : s.begin - 1;
  if (int e = platform::seekFile(in.get(), pos); e != 0) {
    s.error = e;
    return;
  }
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  bool started = s.first;
  char before = 0;
  for (;;) {
    if (stop != nullptr && stop->load()) {
      s.error = ECANCELED;
      return;
    }
    const std::size_t got = std::fread(buffer.get(), 1, kBlock, in.get());
    if (got == 0) {
      if (std::ferror(in.get())) s.error = errorOr(EIO);
      return;
    }
    const std::string_view block(buffer.get(), got);
    // Where the table's byte `at` is in the block (its end past it).
    auto index = [&](std::uint64_t at) {
      return at <= pos ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(at - pos, got));
    };
    std::size_t from = 0;
    if (!started) {
      const std::size_t cr = sureLineEnd(block, index(s.begin), before);
      // A stretch that holds no sure line end of its own is read by the one
      // before it.
      if (cr == std::string_view::npos ? pos + got >= s.end : pos + cr >= s.end) return;
      if (cr != std::string_view::npos) {
        started = true;
        from = cr + 1;
      }
    }
    if (started) {
      std::size_t to = got;
      bool last = false;
      if (pos + got > s.end) {
        const std::size_t cr = sureLineEnd(block, std::max(index(s.end), from), before);
        if (cr != std::string_view::npos) {
          to = cr + 1;
          last = true;
        }
      }
      if (to > from) {
        s.took = true;
        if (!s.reader.take(block.substr(from, to - from))) {
          s.more = false;
          return;
        }
      }
      if (last) return;
    }
    before = block[got - 1];
    pos += got;
  }
}

Shape readShapeInOne(std::FILE* in, ShapeReader& reader, const std::atomic<bool>* stop) {
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  int error = 0;
  for (;;) {
    if (stop != nullptr && stop->load()) {
      error = ECANCELED;
      break;
    }
    std::size_t got = std::fread(buffer.get(), 1, kBlock, in);
    if (got == 0) {
      if (std::ferror(in)) error = errorOr(EIO);
      break;
    }
    if (!reader.take(std::string_view(buffer.get(), got))) break;
  }
  Shape shape = reader.finish();
  shape.error = error;
  return shape;
}

}  // namespace

Shape readShape(const std::string& table, bool headerOnly, const std::atomic<bool>* stop, unsigned stretches) {
  errno = 0;
  File in(std::fopen(table.c_str(), "rb"));
  if (!in) {
    Shape failed;
    failed.error = errorOr(ENOENT);
    return failed;
  }
  ShapeReader header(true);
  Shape head = readShapeInOne(in.get(), header, stop);
  if (headerOnly || head.error != 0) return head;
  std::uint64_t size = 0;
  {
    platform::FileFacts facts;
    if (platform::examineFile(table, facts) == 0) size = facts.size;
  }
  if (stretches == 0) {
    // Beside the tool's own threads: half the processors at most.
    const unsigned most = std::clamp(std::thread::hardware_concurrency() / 2, 1U, kMostStretches);
    stretches = static_cast<unsigned>(std::clamp<std::uint64_t>(size / kLeastStretch, 1, most));
  }
  stretches = static_cast<unsigned>(std::clamp<std::uint64_t>(stretches, 1, std::max<std::uint64_t>(size, 1)));
  if (stretches < 2) {
    if (int e = platform::seekFile(in.get(), 0); e != 0) {
      Shape failed;
      failed.error = e;
      return failed;
    }
    ShapeReader whole(false);
    return readShapeInOne(in.get(), whole, stop);
  }
  in.reset();
  // Each stretch after the first compares its lines with the header.
  std::vector<Stretch> parts(stretches);
  for (unsigned k = 0; k < stretches; ++k) {
    parts[k].begin = size * k / stretches;
    parts[k].end = k + 1 == stretches ? ~std::uint64_t{0} : size * (k + 1) / stretches;
    parts[k].first = k == 0;
    if (k > 0) parts[k].reader = ShapeReader::afterHeader(head.headerFields, true);
  }
  {
    std::vector<std::thread> reading;
    for (unsigned k = 1; k < stretches; ++k) {
      try {
        reading.emplace_back([&, k]() { readStretch(table, parts[k], stop); });
      } catch (const std::system_error&) {
        readStretch(table, parts[k], stop);  // no thread to be had: read here
      }
    }
    readStretch(table, parts[0], stop);
    for (std::thread& t : reading) t.join();
  }
  int error = 0;
  for (const Stretch& p : parts)
    if (error == 0) error = p.error;
  ShapeReader& whole = parts[0].reader;
  for (unsigned k = 1; k < stretches && parts[k - 1].more; ++k)
    if (parts[k].took) whole.continueWith(parts[k].reader);
  Shape shape = whole.finish();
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
