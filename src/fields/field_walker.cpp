// The field walker's templates live in its header; here is the data pass's
// walk, which knows its keep decision beforehand and so can classify a whole
// line at once.
#include "fields/field_walker.hpp"

namespace fields {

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

struct WideScratch {
  alignas(32) unsigned char lead[kWideLine + 64];
  alignas(32) unsigned char trail[kWideLine + 64];
  std::uint64_t sep[kWideLine / 64 + 2];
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

// Reads 4 bytes before the line and up to 64 after it. Lines of at most
// kWideLine bytes only: the output then stays within the length limit.
VELDRAK_WIDE std::size_t dropWide(const char* base, std::size_t n, std::int64_t drop, char* out) {
  WideScratch& s = gWide;
  const __m256i blank = _mm256_set1_epi8(' ');
  const __m256i quote = _mm256_set1_epi8(kQuote);
  const __m256i separator = _mm256_set1_epi8(kSeparator);
  // Positions 0 to n: a field may start or end at n.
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
    // Bytes past the end are not the line's.
    if (k == last) bits &= (std::uint32_t{1} << (n % 32)) - 1;
    if (k % 2 == 0) {
      gathered = bits;
    } else {
      s.sep[k / 2] = gathered | std::uint64_t{bits} << 32;
    }
  }
  if (last % 2 == 0) s.sep[last / 2] = gathered;
  const std::size_t words = last / 2 + 1;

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
  std::size_t word = 0;
  std::uint64_t separators = s.sep[0];
  std::size_t start = 0;
  constexpr std::uint32_t kJoin = 0x00u | std::uint32_t{kQuote} << 16 | std::uint32_t{kSeparator} << 8 | std::uint32_t{kQuote};
  for (;;) {
    while (separators == 0 && word + 1 < words) separators = s.sep[++word];
    const bool cut = separators != 0;
    const std::size_t stop = cut ? 64 * word + static_cast<std::size_t>(_tzcnt_u64(separators)) : n;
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
