#include "run/csv_form.hpp"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(VELDRAK_NO_AVX2)
#include <immintrin.h>
#endif

namespace run {

namespace {

// The bytes that may carry, in the order they are picked: control bytes no
// text of a table needs, the tab last as the one a table may well hold.
constexpr unsigned char kCandidates[] = {1,  2,  3,  4,  5,  6,  7,  8,  11, 12, 14, 15, 16,  17, 18,
                                         19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 30, 31, 127, 9};

// What a byte is to the decoder; an ordinary byte is copied as it comes.
enum ByteKind : std::uint8_t { kOrdinary, kQuote, kSeparator, kCr, kLf, kNul, kDataEnd, kBlank, kCandidate };

constexpr std::int16_t kSame = -1;
constexpr std::int16_t kDrop = -2;
constexpr std::int16_t kDoubledQuote = -3;

unsigned char byteOf(char c) { return static_cast<unsigned char>(c); }

#if defined(__SSE2__)
// Bit i set where byte i of `v` is no ordinary byte to the decoder: a
// quote, a ';', the byte 127 or any below 32 (line ends, NUL, 26 and every
// candidate carrier but 127).
unsigned specialBytes(__m128i v) {
  const __m128i below32 = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(31)), _mm_set1_epi8(31));
  const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8(';')));
  const __m128i all = _mm_or_si128(_mm_or_si128(below32, marks), _mm_cmpeq_epi8(v, _mm_set1_epi8(127)));
  return static_cast<unsigned>(_mm_movemask_epi8(all));
}

// Bit i set where byte i of `v` is the byte 127 or one below 32: every byte
// of the tool's output that the encoder may turn (the carriers, CR, LF).
unsigned controlBytes(__m128i v) {
  const __m128i below32 = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(31)), _mm_set1_epi8(31));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(below32, _mm_cmpeq_epi8(v, _mm_set1_epi8(127)))));
}

// Copies 16 bytes at a time from `p` to `o` (each 16 stored whole: the
// room must hold 16 more than is left) up to the first byte that `marks`
// sets a bit for, and moves both places there. True when it stopped at such
// a byte; false when fewer than 16 are left, for the caller to go on byte
// by byte.
template <typename Marks>
bool copyUpToMarked(const char*& p, const char* end, char*& o, Marks marks) {
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
    if (unsigned marked = marks(v); marked != 0) {
      auto n = static_cast<unsigned>(__builtin_ctz(marked));
      p += n;
      o += n;
      return true;
    }
    p += 16;
    o += 16;
  }
  return false;
}

// The bytes of 64 that the wide decoding turns on, one bit a byte.
struct Masks64 {
  std::uint64_t quote = 0;
  std::uint64_t separator = 0;
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t blank = 0;
  std::uint64_t control = 0;  // the byte 127 or one below 32
};

// The masks of the 64 bytes from `p`, 16 at a time.
void masks64(const char* p, Masks64& m) {
  m = {};
  for (std::ptrdiff_t i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    auto bits = [&](char c) {
      return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))))}
             << (16 * i);
    };
    m.quote |= bits('"');
    m.separator |= bits(';');
    m.cr |= bits('\r');
    m.lf |= bits('\n');
    m.blank |= bits(' ');
    m.control |= std::uint64_t{static_cast<std::uint16_t>(controlBytes(v))} << (16 * i);
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(VELDRAK_NO_AVX2)
#define VELDRAK_CSV_AVX2 __attribute__((target("avx2")))

// As masks64, 32 bytes at a time; only where the processor has AVX2.
VELDRAK_CSV_AVX2 std::uint64_t bits32(__m256i hits, std::ptrdiff_t half) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hits))} << (32 * half);
}

VELDRAK_CSV_AVX2 void masks64Wide(const char* p, Masks64& m) {
  m = {};
  for (std::ptrdiff_t i = 0; i < 2; ++i) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    m.quote |= bits32(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')), i);
    m.separator |= bits32(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(';')), i);
    m.cr |= bits32(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')), i);
    m.lf |= bits32(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')), i);
    m.blank |= bits32(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(' ')), i);
    const __m256i below32 = _mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(31)), _mm256_set1_epi8(31));
    m.control |= bits32(_mm256_or_si256(below32, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(127))), i);
  }
}

bool detectAvx2() {
  // Static initialisers may run before the compiler's own processor check.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

const bool kHasAvx2 = detectAvx2();
#endif

// Bit i set where an odd count of the bits 0 to i of `m` is set.
std::uint64_t prefixXor(std::uint64_t m) {
  m ^= m << 1;
  m ^= m << 2;
  m ^= m << 4;
  m ^= m << 8;
  m ^= m << 16;
  m ^= m << 32;
  return m;
}

// The count of bits set, without the processor's own count (which x86-64
// does not always have).
int popcount(std::uint64_t m) {
  m -= (m >> 1) & 0x5555555555555555U;
  m = (m & 0x3333333333333333U) + ((m >> 2) & 0x3333333333333333U);
  m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0FU;
  return static_cast<int>((m * 0x0101010101010101U) >> 56);
}

// Fewer bytes to turn in 64 than this: the byte-by-byte form runs past the
// rest as fast, and takes the next kSparseRun bytes too.
constexpr int kFewestTurns = 4;
constexpr std::size_t kSparseRun = 256;

// The bits of `m` below bit `k`.
std::uint64_t below(std::uint64_t m, unsigned k) { return k >= 64 ? m : m & ((std::uint64_t{1} << k) - 1); }
#endif

}  // namespace

#if defined(__SSE2__)
bool csvWideDecoding = true;
#else
bool csvWideDecoding = false;
#endif

std::size_t countQuotes(std::string_view text) {
  std::size_t n = 0;
  const char* p = text.data();
  const char* end = p + text.size();
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  while (end - p >= 16) {
    // A count a byte place, for at most 255 rounds, then their sums.
    __m128i counts = _mm_setzero_si128();
    for (int k = 0; k < 255 && end - p >= 16; ++k, p += 16)
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), quote));
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    n += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; p < end; ++p) n += *p == '"' ? 1 : 0;
  return n;
}

bool carriersFree(const Carriers& carriers, const BytesSeen& seen) {
  for (char c : {carriers.separator, carriers.cr, carriers.lf, carriers.quote})
    if (seen[byteOf(c)]) return false;
  return true;
}

bool chooseCarriers(const BytesSeen& seen, Carriers& carriers) {
  char picked[4] = {};
  std::size_t n = 0;
  for (unsigned char c : kCandidates) {
    if (n < 4 && !seen[c]) picked[n++] = static_cast<char>(c);
  }
  if (n < 4) return false;
  carriers = {picked[0], picked[1], picked[2], picked[3]};
  return true;
}

std::string carriedName(std::string_view name, const Carriers& carriers) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case ';': out += carriers.separator; break;
      case '\r': out += carriers.cr; break;
      case '\n': out += carriers.lf; break;
      case '"': out += carriers.quote; break;
      default: out += c;
    }
  }
  return out;
}

std::string restoredText(std::string_view text, const Carriers& carriers) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == carriers.separator) {
      out += ';';
    } else if (c == carriers.cr) {
      out += '\r';
    } else if (c == carriers.lf) {
      out += '\n';
    } else if (c == carriers.quote) {
      out += '"';
    } else {
      out += c;
    }
  }
  return out;
}

std::string_view lineEndText(LineEnd end) {
  switch (end) {
    case LineEnd::lf: return "\n";
    case LineEnd::cr: return "\r";
    case LineEnd::crLf: break;
  }
  return "\r\n";
}

std::string faultText(const CsvFault& fault) {
  const char* what = "";
  switch (fault.kind) {
    case CsvFault::none: return "no fault";
    case CsvFault::quoteInField: what = "a quote inside a field that does not begin with one"; break;
    case CsvFault::textAfterQuote: what = "text after the closing quote of a field"; break;
    case CsvFault::quoteNotClosed: what = "a quote that is never closed"; break;
  }
  return "line " + std::to_string(fault.line) + ", field " + std::to_string(fault.field) + ": " + what;
}

CsvDecoder::CsvDecoder(const Carriers& carriers, bool atTableStart) : carriers_(carriers), rows_(atTableStart ? 0 : 1) {
  kind_[byteOf('"')] = kQuote;
  kind_[byteOf(';')] = kSeparator;
  kind_[byteOf('\r')] = kCr;
  kind_[byteOf('\n')] = kLf;
  kind_[0] = kNul;
  kind_[26] = kDataEnd;
  for (unsigned char c : kCandidates) kind_[c] = kCandidate;
  // A blank is ordinary inside a field; only around a quoted one it counts.
  kind_[byteOf(' ')] = kOrdinary;
}

void CsvDecoder::continueWith(const CsvDecoder& later) {
  state_ = later.state_;
  quotedCr_ = later.quotedCr_;
  ended_ = later.ended_;
  fault_ = later.fault_;
  rows_ += later.rows_;
  for (std::size_t i = 0; i < seen_.size(); ++i) seen_[i] = seen_[i] || later.seen_[i];
}

bool CsvDecoder::fail(CsvFault::Kind kind) {
  fault_.kind = kind;
  fault_.line = line_;
  fault_.field = field_;
  return false;
}

void CsvDecoder::openQuote() {
  openLine_ = line_;
  openField_ = field_;
  state_ = State::quoted;
}

void CsvDecoder::startField(const char*& p, const char* end) {
  ++field_;
  state_ = State::fieldStart;
  if (p < end && *p == '"') {
    openQuote();
    ++p;
  }
}

char* CsvDecoder::endRow(LineEnd end, char* o) {
  *o++ = '\r';
  *o++ = '\n';
  if (rows_ == 0) headerEnd_ = end;
  ++rows_;
  ++line_;
  field_ = 1;
  state_ = end == LineEnd::cr ? State::afterCr : State::fieldStart;
  return o;
}

std::size_t CsvDecoder::wideChunk(const char* p, char*& o) {
#if defined(__SSE2__)
  Masks64 m;
#if defined(VELDRAK_CSV_AVX2)
  if (kHasAvx2) {
    masks64Wide(p, m);
  } else {
    masks64(p, m);
  }
#else
  masks64(p, m);
#endif
  const std::uint64_t cr = m.cr;
  const std::uint64_t lf = m.lf;
  // NUL, the byte 26 and the bytes that may carry go byte by byte.
  if ((m.control & ~(cr | lf)) != 0) return 64;
  const std::uint64_t quote = m.quote;
  const std::uint64_t separator = m.separator;
  if (popcount(quote | separator | cr | lf) < kFewestTurns) return kSparseRun;
  const bool quotedBefore = state_ == State::quoted;
  // Inside quotes: a field's opening quote and what follows it up to its
  // closing quote, which is outside.
  const std::uint64_t inside = prefixXor(quote) ^ (quotedBefore ? ~std::uint64_t{0} : 0);
  const std::uint64_t opener = quote & inside;
  const std::uint64_t closer = quote & ~inside;
  const std::uint64_t crOut = cr & ~inside;
  const std::uint64_t lfOut = lf & ~inside;
  const std::uint64_t sepOut = separator & ~inside;
  // A CR outside quotes last: whether an LF goes with it is the next
  // chunk's; a closing quote last: what follows it.
  constexpr std::uint64_t kLast = std::uint64_t{1} << 63;
  if (((crOut | closer) & kLast) != 0) return 64;
  // A doubled quote inside a field: a closing quote right before an opening one.
  const std::uint64_t doubled = opener & (closer << 1);
  const std::uint64_t rowEnd = crOut | (lfOut & ~(crOut << 1));
  // A field opens with a quote right after a ';', a line end or the start
  // of a field; a closing quote is followed by a ';', a line end or its
  // double. Anything else (blanks around the quotes, a fault) goes byte by
  // byte.
  const std::uint64_t fieldStarts = ((sepOut | crOut | lfOut) << 1) | (state_ == State::fieldStart ? 1 : 0);
  if ((opener & ~doubled & ~fieldStarts) != 0) return 64;
  if ((closer & ~((sepOut | crOut | lfOut | opener) >> 1)) != 0) return 64;

  // The bytes as they go out: carriers for what a quoted field holds.
  const std::uint64_t carried = (inside & (separator | cr | lf)) | doubled;
  char carriedBytes[80];
  const char* from = p;
  if (carried != 0) {
    std::memcpy(carriedBytes, p, sizeof carriedBytes);
    for (std::uint64_t left = carried; left != 0; left &= left - 1) {
      const auto k = static_cast<unsigned>(__builtin_ctzll(left));
      const std::uint64_t bit = std::uint64_t{1} << k;
      char& c = carriedBytes[k];
      c = (doubled & bit) != 0     ? carriers_.quote
          : (separator & bit) != 0 ? carriers_.separator
          : (cr & bit) != 0        ? carriers_.cr
                                   : carriers_.lf;
    }
    from = carriedBytes;
  }
  // Every quote but the second of a doubled one is left out; a lone LF
  // gets a CR before it, a lone CR an LF after it.
  const std::uint64_t dropped = quote & ~doubled;
  const std::uint64_t loneLf = lfOut & ~(crOut << 1);
  const std::uint64_t loneCr = crOut & ~(lfOut >> 1);
  std::uint64_t edits = dropped | loneLf | loneCr;
  unsigned at = 0;
  auto copyTo = [&](unsigned k) {
    for (unsigned i = at; i < k; i += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + (i - at)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    o += k - at;
  };
  for (; edits != 0; edits &= edits - 1) {
    const auto k = static_cast<unsigned>(__builtin_ctzll(edits));
    const std::uint64_t bit = std::uint64_t{1} << k;
    copyTo(k);
    if ((dropped & bit) != 0) {
      at = k + 1;
    } else if ((loneLf & bit) != 0) {
      *o++ = '\r';
      at = k;
    } else {
      *o++ = '\r';
      *o++ = '\n';
      at = k + 1;
    }
  }
  copyTo(64);

  // Where the decoder stands after them.
  const std::uint64_t prevCr = (cr << 1) | (quotedBefore && quotedCr_ ? 1 : 0);
  const std::uint64_t lineBreaks = cr | (lf & ~prevCr);
  const long long lineBefore = line_;
  const long long fieldBefore = field_;
  // The field of the row at bit `k`, counted from the chunk's start.
  auto fieldAt = [&](unsigned k) -> long long {
    const std::uint64_t ends = below(rowEnd, k);
    if (ends == 0) return fieldBefore + popcount(below(sepOut, k));
    const auto last = static_cast<unsigned>(63 - __builtin_clzll(ends));
    return 1 + popcount(below(sepOut, k) & ~below(~std::uint64_t{0}, last + 1));
  };
  line_ += popcount(lineBreaks);
  rows_ += popcount(rowEnd);
  field_ = fieldAt(64);
  if ((inside & kLast) != 0) {
    state_ = State::quoted;
    quotedCr_ = (cr & kLast) != 0;
    // The field open now opened in this chunk, or before it.
    if (const std::uint64_t opened = opener & ~doubled; opened != 0) {
      const auto k = static_cast<unsigned>(63 - __builtin_clzll(opened));
      openLine_ = lineBefore + popcount(below(lineBreaks, k));
      openField_ = fieldAt(k);
    }
  } else {
    quotedCr_ = false;
    // After the last ';' or line end only blanks: still at a field's start.
    const std::uint64_t bounds = sepOut | crOut | lfOut;
    const std::uint64_t blank = m.blank;
    unsigned after = 0;
    bool atStart = state_ == State::fieldStart;
    if (bounds != 0) {
      after = static_cast<unsigned>(64 - __builtin_clzll(bounds));
      atStart = true;
    }
    const std::uint64_t rest = after >= 64 ? 0 : ~below(~std::uint64_t{0}, after);
    if ((rest & ~blank) != 0) atStart = false;
    state_ = atStart ? State::fieldStart : State::plain;
  }
  return 0;
#else
  (void)p;
  (void)o;
  return 64;
#endif
}

bool CsvDecoder::convert(std::string_view block, std::string& out) {
  if (fault_.kind != CsvFault::none) return false;
  // The tool's form is never longer than twice the table (an LF becomes
  // CR LF; all else one byte or none), so it is written into room made once.
  const std::size_t base = out.size();
  out.resize(base + 2 * block.size());
  char* o = out.data() + base;
  const char* p = block.data();
  const char* end = p + block.size();
  const char* rawStart = p;  // the header's bytes in this block start here
  bool ok = true;
  // Where it can, 64 bytes at once; where not, those byte by byte.
  const char* wideFrom = p;
  while (p < end && !ended_) {
    if (p >= wideFrom && csvWideDecoding && rows_ > 0 && end - p >= 80 &&
        (state_ == State::fieldStart || state_ == State::plain || state_ == State::quoted)) {
      const std::size_t narrow = wideChunk(p, o);
      if (narrow == 0) {
        p += 64;
        continue;
      }
      wideFrom = p + narrow;
    }
    if (state_ == State::plain || state_ == State::quoted) {
      // The bulk of a table: a run of ordinary bytes goes as it is.
      const char* start = p;
      bool stopped = false;
#if defined(__SSE2__)
      // 16 bytes at a time (the room holds twice what is left) up to the
      // first byte that is not ordinary.
      stopped = copyUpToMarked(p, end, o, specialBytes);
#endif
      if (!stopped)
        while (p < end && kind_[byteOf(*p)] == kOrdinary) *o++ = *p++;
      if (p != start) quotedCr_ = false;
      if (p == end) break;
    }
    const char c = *p;
    const std::uint8_t kind = kind_[byteOf(c)];
    // The common turns first: a field closed by its quote and ';', a field
    // opened by a quote, an unquoted field ended by ';'.
    if (kind == kQuote && state_ == State::quoted && end - p > 1 && p[1] == ';') {
      quotedCr_ = false;
      *o++ = ';';
      p += 2;
      startField(p, end);
      continue;
    }
    if (kind == kSeparator && state_ == State::plain) {
      *o++ = ';';
      ++p;
      startField(p, end);
      continue;
    }
    if (kind == kCandidate) seen_[byteOf(c)] = true;
    if (kind == kDataEnd) {
      ended_ = true;
      break;
    }
    if (kind == kNul) {
      // Left out wherever it stands, as the tool reads it.
      ++p;
      continue;
    }
    if (state_ == State::afterCr) {
      state_ = State::fieldStart;
      if (kind == kLf) {
        if (rows_ == 1) headerEnd_ = LineEnd::crLf;
        ++p;
        continue;
      }
    }
    const bool rowEnd = kind == kCr || kind == kLf;
    if (rowEnd && state_ != State::quoted) {
      if (rows_ == 0) header_.append(rawStart, p);
      o = endRow(kind == kCr ? LineEnd::cr : LineEnd::lf, o);
      ++p;
      rawStart = p;
      continue;
    }
    switch (state_) {
      case State::fieldStart:
        if (kind == kQuote) {
          openQuote();
        } else {
          *o++ = c;
          if (kind == kSeparator) {
            ++field_;
          } else if (c != ' ') {
            state_ = State::plain;
          }
        }
        break;
      case State::plain:
        if (kind == kQuote) {
          ok = fail(CsvFault::quoteInField);
          break;
        }
        *o++ = c;
        if (kind == kSeparator) {
          ++field_;
          state_ = State::fieldStart;
        }
        break;
      case State::quoted:
        switch (kind) {
          case kQuote: state_ = State::quoteInQuoted; break;
          case kSeparator: *o++ = carriers_.separator; break;
          case kCr:
            *o++ = carriers_.cr;
            ++line_;
            break;
          case kLf:
            *o++ = carriers_.lf;
            if (!quotedCr_) ++line_;
            break;
          default: *o++ = c;
        }
        quotedCr_ = kind == kCr;
        break;
      case State::quoteInQuoted:
      case State::afterQuote:
        if (kind == kQuote && state_ == State::quoteInQuoted) {
          *o++ = carriers_.quote;
          state_ = State::quoted;
        } else if (kind == kSeparator) {
          *o++ = ';';
          ++field_;
          state_ = State::fieldStart;
        } else if (c == ' ') {
          state_ = State::afterQuote;
        } else {
          ok = fail(CsvFault::textAfterQuote);
        }
        break;
      case State::afterCr: break;
    }
    if (!ok) break;
    ++p;
  }
  if (rows_ == 0) header_.append(rawStart, p);
  out.resize(static_cast<std::size_t>(o - out.data()));
  return ok;
}

bool CsvDecoder::finish(std::string& /*out*/) {
  if (fault_.kind != CsvFault::none) return false;
  if (state_ == State::quoted) {
    fault_ = {CsvFault::quoteNotClosed, openLine_, openField_};
    return false;
  }
  return true;
}

CsvEncoder::CsvEncoder(const Carriers& carriers, LineEnd lineEnd) : quote_('"') {
  map_.fill(kSame);
  map_[byteOf(carriers.separator)] = ';';
  map_[byteOf(carriers.cr)] = '\r';
  map_[byteOf(carriers.lf)] = '\n';
  map_[byteOf(carriers.quote)] = kDoubledQuote;
  // The tool ends every line in CR LF, and no other CR or LF is in its output.
  if (lineEnd == LineEnd::lf) map_[byteOf('\r')] = kDrop;
  if (lineEnd == LineEnd::cr) map_[byteOf('\n')] = kDrop;
}

bool CsvEncoder::convert(std::string_view block, std::string& out) {
  // At most one byte in gives two out (a carried quote doubled).
  const std::size_t base = out.size();
  out.resize(base + 2 * block.size());
  char* o = out.data() + base;
  const char* p = block.data();
  const char* end = p + block.size();
  while (p < end) {
#if defined(__SSE2__)
    // 16 bytes at a time up to the first that may turn: stored whole (the
    // room holds twice what is left).
    const bool stopped = copyUpToMarked(p, end, o, controlBytes);
    // The last few bytes one by one.
    if (!stopped)
      while (p < end && map_[byteOf(*p)] == kSame) *o++ = *p++;
#else
    while (p < end && map_[byteOf(*p)] == kSame) *o++ = *p++;
#endif
    if (p == end) break;
    const std::int16_t to = map_[byteOf(*p)];
    if (to == kDoubledQuote) {
      *o++ = quote_;
      *o++ = quote_;
    } else if (to == kSame) {
      *o++ = *p;  // a control byte the table holds as it is
    } else if (to != kDrop) {
      *o++ = static_cast<char>(to);
    }
    ++p;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return true;
}

}  // namespace run
