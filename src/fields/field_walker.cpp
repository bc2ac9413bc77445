// The field walker's templates live in its header; here is the data pass's
// walk, which knows its keep decision beforehand and so can classify a whole
// line at once.
#include "fields/field_walker.hpp"

namespace fields {

namespace {
// The batch prepared last: its lines, the first byte classified, and how
// many of its lines the tables cover (none without the wide walk).
struct PreparedBatch {
  const std::string_view* lines = nullptr;
  const char* base = nullptr;
  std::size_t covered = 0;
};
PreparedBatch gBatch;
}  // namespace

#if defined(VELDRAK_WIDE)
namespace {

// What the classification of a line leaves for the walk: for every
// position p, lead[p] is how many bytes a field starting at p loses at its
// start (a quote character, then blanks) and trail[p] how many a field
// ending before p loses at its end (a quote character, then blanks). Runs
// of up to two blanks are counted; a third blank sets kLong, and such a
// field is normalised the plain way. sep holds one bit per byte: the
// separators.
constexpr unsigned char kLong = 0x10;

// The tables of one line, or of a batch of consecutive lines (kBatchBytes at
// most), by position from the first byte classified.
constexpr std::size_t kTableBytes = kBatchBytes > kWideLine ? kBatchBytes : kWideLine;
struct WideScratch {
  alignas(32) unsigned char lead[kTableBytes + 64];
  alignas(32) unsigned char trail[kTableBytes + 64];
  std::uint64_t sep[kTableBytes / 64 + 2];
};
WideScratch gWide;


VELDRAK_WIDE inline __m256i load32(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// The bytes a field loses at one end, for 32 positions at once. `b1` to
// `b4` say which of the four bytes going away from the field's edge are
// blanks; `quoteFirst` whether the first of them is a quote character,
// which then goes and the blanks are counted from the second one on.
VELDRAK_WIDE inline __m256i edgeLoss(__m256i quoteFirst, __m256i b1, __m256i b2, __m256i b3, __m256i b4) {
  const __m256i flag = _mm256_set1_epi8(static_cast<char>(kLong));
  // Compare results are -1 for true: subtracting them counts.
  const __m256i b12 = _mm256_and_si256(b1, b2), b123 = _mm256_and_si256(b12, b3);
  const __m256i b23 = _mm256_and_si256(b2, b3), b234 = _mm256_and_si256(b23, b4);
  __m256i plain = _mm256_sub_epi8(_mm256_sub_epi8(_mm256_sub_epi8(_mm256_setzero_si256(), b1), b12), b123);
  plain = _mm256_or_si256(plain, _mm256_and_si256(b123, flag));
  __m256i quoted = _mm256_sub_epi8(_mm256_sub_epi8(_mm256_sub_epi8(_mm256_set1_epi8(1), b2), b23), b234);
  quoted = _mm256_or_si256(quoted, _mm256_and_si256(b234, flag));
  return _mm256_blendv_epi8(plain, quoted, quoteFirst);
}

// Fills the tables for positions 0 to n of the bytes at `base`: a field may
// start or end at n. Separator bits from n on are left 0. Reads 4 bytes
// before `base` and up to 64 after base + n.
VELDRAK_WIDE void classify(const char* base, std::size_t n) {
  WideScratch& s = gWide;
  const __m256i blank = _mm256_set1_epi8(' ');
  const __m256i quote = _mm256_set1_epi8(kQuote);
  const __m256i separator = _mm256_set1_epi8(kSeparator);
  const std::size_t pieces = n / 32 + 1;
  const std::size_t last = n / 32;
  // The separator bits are gathered 64 at a time in a register and stored
  // whole, so that the walk's loads of them never wait on two stores.
  std::uint64_t gathered = 0;
  for (std::size_t k = 0; k < pieces; ++k) {
    const char* p = base + 32 * k;
    const __m256i here = load32(p);
    const __m256i before = load32(p - 1);
    const __m256i lead = edgeLoss(_mm256_cmpeq_epi8(here, quote), _mm256_cmpeq_epi8(here, blank),
                                  _mm256_cmpeq_epi8(load32(p + 1), blank), _mm256_cmpeq_epi8(load32(p + 2), blank),
                                  _mm256_cmpeq_epi8(load32(p + 3), blank));
    const __m256i trail = edgeLoss(_mm256_cmpeq_epi8(before, quote), _mm256_cmpeq_epi8(before, blank),
                                   _mm256_cmpeq_epi8(load32(p - 2), blank), _mm256_cmpeq_epi8(load32(p - 3), blank),
                                   _mm256_cmpeq_epi8(load32(p - 4), blank));
    _mm256_store_si256(reinterpret_cast<__m256i*>(s.lead + 32 * k), lead);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s.trail + 32 * k), trail);
    auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(here, separator)));
    // Bytes past the end are not the lines'.
    if (k == last) bits &= (std::uint32_t{1} << (n % 32)) - 1;
    if (k % 2 == 0) {
      gathered = bits;
    } else {
      s.sep[k / 2] = gathered | std::uint64_t{bits} << 32;
    }
  }
  if (last % 2 == 0) s.sep[last / 2] = gathered;
}

// Rebuilds the line at base + from, ending at base + to, from the tables,
// whose positions count from `base`. Lines of at most kWideLine bytes only:
// the output then stays within the length limit.
VELDRAK_WIDE std::size_t walkClassified(const char* base, std::size_t from, std::size_t to, std::int64_t drop,
                                        char* out) {
  const WideScratch& s = gWide;
  // The line's separators: the bits from `from` up to `to`.
  std::size_t word = from / 64;
  const std::size_t lastWord = to / 64;
  const std::uint64_t tail = (std::uint64_t{1} << (to % 64)) - 1;
  std::uint64_t separators = s.sep[word] & (~std::uint64_t{0} << (from % 64));
  if (word == lastWord) separators &= tail;

  // The bytes behind a line's end and before its start may look like blanks
  // or quote characters: they can only make a field that is empty anyway
  // come out shorter than empty, and the length is clamped at zero.
  //
  // Each field is stored behind an opening quote character, followed by
  // a closing one, the separator and the next field's opening one; a
  // dropped field is written over by the next.
  out[0] = kQuote;
  char* w = out + 1;
  std::int64_t index = 0;
  std::size_t start = from;
  constexpr std::uint32_t kJoin = 0x00u | std::uint32_t{kQuote} << 16 | std::uint32_t{kSeparator} << 8 | std::uint32_t{kQuote};
  for (;;) {
    while (separators == 0 && word < lastWord) {
      separators = s.sep[++word];
      if (word == lastWord) separators &= tail;
    }
    const bool cut = separators != 0;
    const std::size_t stop = cut ? 64 * word + static_cast<std::size_t>(_tzcnt_u64(separators)) : to;
    separators = _blsr_u64(separators);
    const unsigned lead = s.lead[start];
    const unsigned trail = s.trail[stop];
    auto a = static_cast<std::ptrdiff_t>(start + lead);
    auto b = static_cast<std::ptrdiff_t>(stop - trail);
    if ((lead | trail) & kLong) [[unlikely]] {
      std::string_view field = normaliseField(std::string_view(base + start, stop - start));
      a = field.data() - base;
      b = a + static_cast<std::ptrdiff_t>(field.size());
    }
    std::ptrdiff_t length = b - a;
    length &= ~(length >> 63);
    const auto size = static_cast<std::size_t>(length);
    ++index;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), load32(base + a));
    if (size > 32) [[unlikely]] std::memcpy(w, base + a, size);
    std::memcpy(w + size, &kJoin, sizeof kJoin);
    w += index != drop ? size + 3 : 0;
    if (!cut) break;
    start = stop + 1;
  }
  // Behind the last kept field, the separator and the opening quote
  // character go; with no field kept, nothing stays.
  if (w == out + 1) return 0;
  w -= 2;
  return static_cast<std::size_t>(w - out);
}

// Reads 4 bytes before the line and up to 64 after it.
VELDRAK_WIDE std::size_t dropWide(const char* base, std::size_t n, std::int64_t drop, char* out) {
  classify(base, n);
  return walkClassified(base, 0, n, drop, out);
}

}  // namespace
#endif

namespace {
// The walk byte by byte, out of line so that the wide path's caller stays
// small.
[[gnu::noinline]] std::size_t rebuildDroppingPlainly(std::string_view line, std::int64_t drop, char* out,
                                                     std::size_t padding) {
  return rebuildInto(line, [drop](std::int64_t index, std::string_view) { return index != drop; }, out, padding);
}
}  // namespace

void prepareDropping([[maybe_unused]] const std::string_view* lines, [[maybe_unused]] std::size_t count,
                     [[maybe_unused]] std::size_t padding, [[maybe_unused]] std::size_t headroom) {
  gBatch = {lines, nullptr, 0};
#if defined(VELDRAK_WIDE)
  if (!runtime::wideScan || padding < 64 || headroom < 4 || count == 0) return;
  // The lines that end within kBatchBytes of the first one's start, each no
  // longer than kWideLine, are classified together: positions up to the
  // last one's end, where its last field stops.
  const char* base = lines[0].data();
  std::size_t covered = 0;
  while (covered < count && lines[covered].size() <= kWideLine &&
         static_cast<std::size_t>(lines[covered].data() + lines[covered].size() - base) < kBatchBytes)
    ++covered;
  if (covered == 0) return;
  const std::string_view& lastLine = lines[covered - 1];
  classify(base, static_cast<std::size_t>(lastLine.data() + lastLine.size() - base));
  gBatch = {lines, base, covered};
#endif
}

std::size_t rebuildPrepared(std::size_t i, std::int64_t drop, char* out, std::size_t padding, std::size_t headroom) {
  const std::string_view line = gBatch.lines[i];
#if defined(VELDRAK_WIDE)
  if (i < gBatch.covered) {
    // As in rebuildDropping: the statement check at the first cut and at the last.
    runtime::statementCheck(kPlaceCutField);
    const auto from = static_cast<std::size_t>(line.data() - gBatch.base);
    std::size_t size = walkClassified(gBatch.base, from, from + line.size(), drop, out);
    runtime::statementCheck(kPlaceCutField);
    return size;
  }
#endif
  return rebuildDropping(line, drop, out, padding, headroom);
}

std::size_t rebuildDropping(std::string_view line, std::int64_t drop, char* out, std::size_t padding,
                            [[maybe_unused]] std::size_t headroom) {
#if defined(VELDRAK_WIDE)
  if (runtime::wideScan && padding >= 64 && headroom >= 4 && line.size() <= kWideLine) {
    // The walk takes the statement check at its first cut and at its last:
    // nothing reaches the console or a file in between, so a request that
    // comes while a line is walked is taken at the same point of the output
    // as by a check at every cut.
    runtime::statementCheck(kPlaceCutField);
    std::size_t size = dropWide(line.data(), line.size(), drop, out);
    runtime::statementCheck(kPlaceCutField);
    return size;
  }
#endif
  return rebuildDroppingPlainly(line, drop, out, padding);
}

}  // namespace fields
