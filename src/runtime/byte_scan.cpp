/*
 * Finds the first line stop in a block, or counts a byte in it, in wide steps that shrink toward
 * the end, so that no load reaches past `last`. A wide step first asks only whether it holds a
 * stop; the lowest set bit of its mask then gives the earliest one's position. What the wide loops
 * leave over goes through a plain byte loop, which does all the work where SSE2 is missing.
 */
#include "runtime/byte_scan.hpp"

#include <cstdint>
#include <cstring>

namespace runtime {
namespace {

bool isLineStop(char c) { return c == kCR || c == 0 || c == kEndOfData; }

#if defined(__SSE2__)

// The stop bytes of one 16-byte piece, one bit per byte.
inline unsigned stopMask(__m128i v) {
  __m128i stops =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(kCR)), _mm_cmpeq_epi8(v, _mm_setzero_si128())),
                   _mm_cmpeq_epi8(v, _mm_set1_epi8(kEndOfData)));
  return static_cast<unsigned>(_mm_movemask_epi8(stops));
}

inline __m128i load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

#endif

}  // namespace

#if defined(VELDRAK_AVX2_TARGET)
namespace {
bool detectAvx2() {
  // Static initialisers may run before the compiler's own processor check.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
}

VELDRAK_AVX2_TARGET inline __m256i stops(const char* p) {
  return lineStops32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// Must stand before useAvx2, which copies it: initialisers within one source file run in order.
// Code in another file's initialiser that runs earlier sees useAvx2 still false and gets the plain
// scan.
const bool kHasAvx2 = detectAvx2();
}  // namespace

bool hasAvx2() { return kHasAvx2; }
bool useAvx2 = kHasAvx2;

VELDRAK_AVX2_TARGET const char* findLineStopWide(const char* first, const char* last) {
  while (last - first >= 64) {
    const __m256i low = stops(first);
    const __m256i high = stops(first + 32);
    if (!_mm256_testz_si256(_mm256_or_si256(low, high), _mm256_or_si256(low, high))) {
      // The casts to unsigned keep a stop at byte 31 from spreading its sign bit over the upper
      // half. A stop at byte 40 is bit 8 of `high` and so bit 40 of m.
      const std::uint64_t m = static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
                              std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
      return first + _tzcnt_u64(m);
    }
    first += 64;
  }
  while (last - first >= 32) {
    if (auto m = static_cast<std::uint32_t>(_mm256_movemask_epi8(stops(first)))) return first + _tzcnt_u32(m);
    first += 32;
  }
  while (first < last && !isLineStop(*first)) ++first;
  return first;
}
#else
bool hasAvx2() { return false; }
bool useAvx2 = false;
#endif

const char* findLineStopAfter(const char* first, const char* last) {
#if defined(__SSE2__)
  while (last - first >= 64) {
    unsigned m0 = stopMask(load(first));
    unsigned m1 = stopMask(load(first + 16));
    unsigned m2 = stopMask(load(first + 32));
    unsigned m3 = stopMask(load(first + 48));
    if (m0 | m1 | m2 | m3) {
      // m2 and m3 are widened before their shifts, which 32 bits could not hold: a stop at byte 37
      // is bit 5 of m2 and bit 37 of m. The test above keeps m from being 0, for which
      // __builtin_ctzll is undefined.
      std::uint64_t m = m0 | (m1 << 16) | (std::uint64_t{m2} << 32) | (std::uint64_t{m3} << 48);
      return first + __builtin_ctzll(m);
    }
    first += 64;
  }
  while (last - first >= 16) {
    if (unsigned m = stopMask(load(first))) return first + __builtin_ctz(m);
    first += 16;
  }
#endif
  while (first < last && !isLineStop(*first)) ++first;
  return first;
}

std::size_t countByte(const char* first, const char* last, char byte) {
  std::size_t count = 0;
#if defined(__SSE2__)
  // Each comparison adds -1 to a byte lane; the lanes are summed before any
  // of them can wrap, every 255 rounds at the latest.
  const __m128i wanted = _mm_set1_epi8(byte);
  while (last - first >= 16) {
    std::ptrdiff_t rounds = (last - first) / 16;
    if (rounds > 255) rounds = 255;
    __m128i lanes = _mm_setzero_si128();
    for (std::ptrdiff_t i = 0; i < rounds; ++i, first += 16)
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(load(first), wanted));
    // Sums the eight lanes of each half apart; a half comes to 8 * 255 = 2040 at most, so reading
    // its low 32 bits loses nothing.
    __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; first < last; ++first) count += *first == byte;
  return count;
}

}  // namespace runtime
