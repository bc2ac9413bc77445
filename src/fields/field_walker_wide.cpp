// The wide (AVX2) forms of the data pass's walk: the classification of a
// line, or of a batch of lines, 32 bytes at a time into the walk's tables,
// and the walk of the fields out of them.
#include "fields/field_walker_wide.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "runtime/statement_check.hpp"

namespace fields::detail {

#if defined(VELDRAK_AVX2_TARGET)
namespace {

// What the classification of a line leaves for the walk: for every
// position p, lead[p] is how many bytes a field starting at p loses at its
// start (a quote character, then blanks) and trail[p] how many a field
// ending before p loses at its end (a quote character, then blanks). Runs
// of up to two blanks are counted; a third blank sets kLong, and such a
// field is normalised the plain way. stops holds one bit per byte: the
// separators and the ends of the lines; ends lists the same positions in
// order, and before[w] says how many of them lie before stops word w.
constexpr unsigned char kLong = 0x10;

// For every byte value, the places of its set bits from the lowest on.
struct BitPlaces {
  alignas(64) std::uint8_t places[256][8];
  constexpr BitPlaces() : places{} {
    for (unsigned v = 0; v < 256; ++v)
      for (unsigned bit = 0, k = 0; bit < 8; ++bit)
        if ((v >> bit) & 1) places[v][k++] = static_cast<std::uint8_t>(bit);
  }
};
constexpr BitPlaces kBitPlacesTable;
constexpr const auto& kBitPlaces = kBitPlacesTable.places;

VELDRAK_AVX2_TARGET inline __m256i load32(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The bytes a field loses at one end, for 32 positions at once. Of the
// four bytes going away from the field's edge, b1 says which are blanks,
// b12 which are blanks followed by another, b123 by two more, and b2, b23
// and b234 the same from the second byte on; `quoteFirst` says whether the
// first byte is a quote character, which then goes and the blanks are
// counted from the second one on.
VELDRAK_AVX2_TARGET inline __m256i edgeLoss(__m256i quoteFirst, __m256i b1, __m256i b12, __m256i b123, __m256i b2,
                                            __m256i b23, __m256i b234) {
  const __m256i flag = _mm256_set1_epi8(static_cast<char>(kLong));
  // Compare results are -1 for true: subtracting them counts.
  __m256i plain = _mm256_sub_epi8(_mm256_sub_epi8(_mm256_sub_epi8(_mm256_setzero_si256(), b1), b12), b123);
  plain = _mm256_or_si256(plain, _mm256_and_si256(b123, flag));
  __m256i quoted = _mm256_sub_epi8(_mm256_sub_epi8(_mm256_sub_epi8(_mm256_set1_epi8(1), b2), b23), b234);
  quoted = _mm256_or_si256(quoted, _mm256_and_si256(b234, flag));
  return _mm256_blendv_epi8(plain, quoted, quoteFirst);
}

VELDRAK_AVX2_TARGET inline __m256i blanksAt(const char* p) {
  return _mm256_cmpeq_epi8(load32(p), _mm256_set1_epi8(' '));
}

// The trail table for the 32 positions from 0 on, from the 4 bytes before
// each.
VELDRAK_AVX2_TARGET inline void classifyFirstTrails(WideTables& s, const char* base) {
  const __m256i b1 = blanksAt(base - 1), b2 = blanksAt(base - 2), b3 = blanksAt(base - 3), b4 = blanksAt(base - 4);
  const __m256i b12 = _mm256_and_si256(b1, b2), b23 = _mm256_and_si256(b2, b3);
  const __m256i quote = _mm256_cmpeq_epi8(load32(base - 1), _mm256_set1_epi8(kQuote));
  const __m256i trail = edgeLoss(quote, b1, b12, _mm256_and_si256(b12, b3), b2, b23, _mm256_and_si256(b23, b4));
  _mm256_store_si256(reinterpret_cast<__m256i*>(s.trail), trail);
}

// The lead table for the 32 positions from p on and the trail table for
// the 32 from p + 4 on: both are made from the same four bytes from each
// position on, read forwards for a lead and backwards for a trail. Returns
// the separator bits of the positions from p on.
VELDRAK_AVX2_TARGET inline std::uint32_t classifyPiece(WideTables& s, const char* base, std::size_t p) {
  const char* at = base + p;
  const __m256i here = load32(at);
  const __m256i b0 = _mm256_cmpeq_epi8(here, _mm256_set1_epi8(' '));
  const __m256i b1 = blanksAt(at + 1), b2 = blanksAt(at + 2);
  const __m256i third = load32(at + 3);
  const __m256i b3 = _mm256_cmpeq_epi8(third, _mm256_set1_epi8(' '));
  const __m256i b01 = _mm256_and_si256(b0, b1), b12 = _mm256_and_si256(b1, b2), b23 = _mm256_and_si256(b2, b3);
  const __m256i b012 = _mm256_and_si256(b01, b2), b123 = _mm256_and_si256(b12, b3);
  const __m256i quote = _mm256_set1_epi8(kQuote);
  const __m256i lead = edgeLoss(_mm256_cmpeq_epi8(here, quote), b0, b01, b012, b1, b12, b123);
  const __m256i trail = edgeLoss(_mm256_cmpeq_epi8(third, quote), b3, b23, b123, b2, b12, b012);
  _mm256_store_si256(reinterpret_cast<__m256i*>(s.lead + p), lead);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.trail + p + 4), trail);
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(here, _mm256_set1_epi8(kSeparator))));
}

// Fills the tables for positions 0 to n of the bytes at `base`: a field may
// start or end at n. The stop bits are the separators before n and the
// line ends already marked; they are listed as each word is done. Reads 4
// bytes before `base` and up to 64 after base + n.
VELDRAK_AVX2_TARGET void classify(WideTables& s, const char* base, std::size_t n) {
  const std::size_t lastWord = n / 64;
  std::uint32_t listed = 0;
  classifyFirstTrails(s, base);
  for (std::size_t word = 0; word <= lastWord; ++word) {
    const std::size_t p = 64 * word;
    std::uint64_t bits = classifyPiece(s, base, p);
    // The last word's second half only when it holds n.
    if (word < lastWord || n % 64 >= 32) bits |= std::uint64_t{classifyPiece(s, base, p + 32)} << 32;
    // Bytes past the end are not the lines'.
    if (word == lastWord) bits &= (std::uint64_t{1} << (n % 64)) - 1;
    bits |= s.stops[word];
    s.stops[word] = bits;
    s.before[word] = listed;
    std::uint16_t* e = s.ends + listed;
    listed += static_cast<std::uint32_t>(_mm_popcnt_u64(bits));
    // Each byte of the bits lists its stops from the table of bit places:
    // eight places are written whatever their number, and what lies past
    // the count is written over by the next byte's.
    __m128i offset = _mm_set1_epi16(static_cast<short>(p));
    for (int chunk = 0; chunk < 8; ++chunk) {
      const auto byte = static_cast<unsigned>(bits >> (8 * chunk)) & 0xFFu;
      const __m128i places = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kBitPlaces[byte])));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(e), _mm_add_epi16(places, offset));
      e += _mm_popcnt_u32(byte);
      offset = _mm_add_epi16(offset, _mm_set1_epi16(8));
    }
  }
}

// Where in the listing the first stop at or after position p stands.
VELDRAK_AVX2_TARGET inline std::size_t stopsBefore(const WideTables& s, std::size_t p) {
  const std::uint64_t below = s.stops[p / 64] & ((std::uint64_t{1} << (p % 64)) - 1);
  return s.before[p / 64] + static_cast<std::size_t>(_mm_popcnt_u64(below));
}

// Stores the field from base + start to base + stop, normalised by the
// tables, at `w` and behind it a closing quote character, the separator and
// the next field's opening one; returns where the next field goes.
VELDRAK_AVX2_TARGET inline char* storeField(const WideTables& s, const char* base, std::size_t start, std::size_t stop,
                                            char* w) {
  const unsigned lead = s.lead[start];
  const unsigned trail = s.trail[stop];
  auto a = static_cast<std::ptrdiff_t>(start + lead);
  auto b = static_cast<std::ptrdiff_t>(stop - trail);
  if ((lead | trail) & kLong) [[unlikely]] {
    std::string_view field = normaliseField(std::string_view(base + start, stop - start));
    a = field.data() - base;
    b = a + static_cast<std::ptrdiff_t>(field.size());
  }
  // The bytes behind a line's end and before its start may look like
  // blanks or quote characters: they can only make a field that is empty
  // anyway come out shorter than empty, and the length is clamped at zero.
  std::ptrdiff_t length = b - a;
  length &= ~(length >> 63);
  const auto size = static_cast<std::size_t>(length);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), load32(base + a));
  if (size > 32) [[unlikely]]
    std::memcpy(w, base + a, size);
  constexpr std::uint32_t kJoin =
      0x00u | std::uint32_t{kQuote} << 16 | std::uint32_t{kSeparator} << 8 | std::uint32_t{kQuote};
  std::memcpy(w + size, &kJoin, sizeof kJoin);
  return w + size + 3;
}

// Rebuilds the line from base + from to base + to out of the tables, whose
// positions count from `base`; `to` must be marked as a stop. Lines of at
// most kWideLine bytes only: the output then stays within the length limit.
// Writes up to 34 bytes past the line's end (room for its CR LF). `next`
// points at the line's first stop in the listing and is left behind its
// last, the line's end.
VELDRAK_AVX2_TARGET inline std::size_t walkClassified(const WideTables& s, const char* base, std::size_t from,
                                                      std::size_t to, std::int64_t drop, char* out,
                                                      const std::uint16_t*& next) {
  out[0] = kQuote;
  char* w = out + 1;
  // The fields before the dropped one, then the rest, each to its stop.
  std::size_t start = from;
  std::size_t stop = 0;
  for (std::int64_t index = 1;; ++index) {
    stop = *next++;
    if (index == drop) break;
    w = storeField(s, base, start, stop, w);
    if (stop == to) break;
    start = stop + 1;
  }
  while (stop != to) {
    start = stop + 1;
    stop = *next++;
    w = storeField(s, base, start, stop, w);
  }
  // Behind the last kept field, the separator and the opening quote
  // character go; with no field kept, nothing stays.
  if (w == out + 1) return 0;
  return static_cast<std::size_t>(w - 2 - out);
}

}  // namespace

VELDRAK_AVX2_TARGET void prepareWide(WideTables& s, const char* base, const std::string_view* lines, std::size_t count,
                                     std::size_t n) {
  std::memset(s.stops, 0, (n / 64 + 1) * sizeof s.stops[0]);
  for (std::size_t i = 0; i < count; ++i) {
    const auto to = static_cast<std::size_t>(lines[i].data() + lines[i].size() - base);
    s.stops[to / 64] |= std::uint64_t{1} << (to % 64);
  }
  classify(s, base, n);
}

VELDRAK_AVX2_TARGET std::size_t dropWide(WideTables& s, std::string_view line, std::int64_t drop, char* out) {
  prepareWide(s, line.data(), &line, 1, line.size());
  const std::uint16_t* next = s.ends;
  return walkClassified(s, line.data(), 0, line.size(), drop, out, next);
}

VELDRAK_AVX2_TARGET std::size_t walkPrepared(const WideTables& s, const char* base, std::string_view line,
                                             std::int64_t drop, char* out) {
  const auto from = static_cast<std::size_t>(line.data() - base);
  const std::uint16_t* next = s.ends + stopsBefore(s, from);
  return walkClassified(s, base, from, from + line.size(), drop, out, next);
}

VELDRAK_AVX2_TARGET BatchRebuilt walkBatch(const WideTables& s, const char* base, const std::string_view* lines,
                                           std::size_t first, std::size_t last, std::int64_t drop, char* out,
                                           std::size_t budget, std::uint32_t* lineEnds) {
  std::size_t i = first;
  std::size_t used = 0;
  // The lines' stops follow one another in the listing: a line's first
  // stop is the one after the line before ends, unless separators stand
  // between the two lines (never where the lines come from a file).
  const std::uint16_t* next = s.ends + stopsBefore(s, static_cast<std::size_t>(lines[first].data() - base));
  for (; i < last && used < budget; ++i) {
    if (runtime::requestWaiting()) break;
    const std::string_view line = lines[i];
    const auto from = static_cast<std::size_t>(line.data() - base);
    while (*next < from) [[unlikely]]++ next;
    char* at = out + used;
    const std::size_t size = walkClassified(s, base, from, from + line.size(), drop, at, next);
    // CR LF in one store, as kJoin is stored (the processor is little-endian).
    constexpr std::uint16_t kLineEnd = std::uint16_t{'\n'} << 8 | std::uint16_t{'\r'};
    std::memcpy(at + size, &kLineEnd, sizeof kLineEnd);
    used += size + 2;
    if (lineEnds != nullptr) lineEnds[i - first] = static_cast<std::uint32_t>(used);
  }
  return {i - first, used};
}

#endif

}  // namespace fields::detail
