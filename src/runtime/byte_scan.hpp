// Byte scans over a block of memory: the searches the line reader, the survey
// and the field walker make over every byte of the input, kept in one place.
// SSE2 where the compiler targets it (every x86-64), plain loops elsewhere;
// both give the same results for every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(VELDRAK_NO_AVX2)
#include <immintrin.h>
// Functions marked so use AVX2, BMI1 and POPCNT; they run only where
// useAvx2 says.
#define VELDRAK_AVX2_TARGET __attribute__((target("avx2,bmi,popcnt")))
#endif

namespace runtime {

/// The bytes the line rules turn on: a CR ends a line (an LF right after it
/// goes with it), and byte 26 ends the data for good.
constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr char kEndOfData = 26;

/// True when the processor has what the functions marked VELDRAK_AVX2_TARGET
/// use (never when they are not built); found once, before main.
bool hasAvx2();

/// Whether the scans, the survey and the walk take their VELDRAK_AVX2_TARGET
/// forms: hasAvx2() at the start; tests turn it off to run the plain forms.
extern bool useAvx2;

#if defined(VELDRAK_AVX2_TARGET)
/// As findLineStop, with AVX2, all of it out of line.
VELDRAK_AVX2_TARGET const char* findLineStopWide(const char* first, const char* last);
#endif

/// As findLineStop below, all of it out of line; findLineStop calls it once
/// the first 16 bytes hold no stop.
const char* findLineStopAfter(const char* first, const char* last);

/// Where the first CR, NUL or byte 26 stands in [first, last); `last` if none.
inline const char* findLineStop(const char* first, const char* last) {
#if defined(__SSE2__)
  // Most lines are short: the first 16 bytes are looked at here, without a call.
  if (last - first >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
    __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(13)), _mm_cmpeq_epi8(v, _mm_setzero_si128())),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8(26)));
    if (unsigned m = static_cast<unsigned>(_mm_movemask_epi8(stops))) return first + __builtin_ctz(m);
    first += 16;
  }
#endif
#if defined(VELDRAK_AVX2_TARGET)
  if (useAvx2) return findLineStopWide(first, last);
#endif
  return findLineStopAfter(first, last);
}

/// How many bytes of [first, last) equal `byte`.
std::size_t countByte(const char* first, const char* last, char byte);

/// Bit i is set when p[i] equals `byte`, for i below 64; reads p[0] to p[63].
inline std::uint64_t byteMask64(const char* p, char byte) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(byte);
  auto bits = [&](int at) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)))};
  };
  return bits(0) | bits(16) << 16 | bits(32) << 32 | bits(48) << 48;
#else
  std::uint64_t mask = 0;
  for (unsigned i = 0; i < 64; ++i) mask |= std::uint64_t{p[i] == byte} << i;
  return mask;
#endif
}

/// How many bits of `bits` are set. The x86-64 baseline has no instruction
/// for it (the compiler would call a library routine), so it is summed in
/// the register.
inline unsigned countBits64(std::uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555u;
  bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<unsigned>((bits * 0x0101010101010101u) >> 56);
}

/// The line stops and the `byte`s of p[0] to p[63] in one pass: bit i of
/// `stops` is set when p[i] is a CR, a NUL or a byte 26, bit i of `matches`
/// when p[i] equals `byte`; `count` is how many bytes equal `byte`. When no
/// byte is a stop, `matches` may be left 0.
struct WindowMasks {
  std::uint64_t stops;
  std::uint64_t matches;
  unsigned count;
};

inline WindowMasks windowMasks64(const char* p, char byte) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(byte);
  const __m128i cr = _mm_set1_epi8(13);
  const __m128i endOfData = _mm_set1_epi8(26);
  WindowMasks m{0, 0, 0};
  __m128i v[4], stops[4], found[4];
  __m128i anyStop = _mm_setzero_si128();
  __m128i lanes = _mm_setzero_si128();  // each comparison adds 1 to a byte lane, 4 at most
  for (int k = 0; k < 4; ++k) {
    v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::ptrdiff_t{16} * k));
    stops[k] = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v[k], cr), _mm_cmpeq_epi8(v[k], _mm_setzero_si128())),
                            _mm_cmpeq_epi8(v[k], endOfData));
    found[k] = _mm_cmpeq_epi8(v[k], wanted);
    anyStop = _mm_or_si128(anyStop, stops[k]);
    lanes = _mm_sub_epi8(lanes, found[k]);
  }
  __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
  m.count = static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  // Inside a long line most windows hold no stop: their bits are not needed.
  if (_mm_movemask_epi8(anyStop) == 0) return m;
  for (int k = 0; k < 4; ++k) {
    m.stops |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(stops[k]))} << (16 * k);
    m.matches |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(found[k]))} << (16 * k);
  }
  return m;
#else
  WindowMasks m{0, 0, 0};
  for (unsigned i = 0; i < 64; ++i) {
    m.stops |= std::uint64_t{p[i] == 13 || p[i] == 0 || p[i] == 26} << i;
    m.matches |= std::uint64_t{p[i] == byte} << i;
  }
  m.count = countBits64(m.matches);
  return m;
#endif
}

/// Bit i is set when p[i] is a CR, a NUL or a byte 26; reads p[0] to p[63].
inline std::uint64_t lineStopMask64(const char* p) {
#if defined(__SSE2__)
  std::uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::ptrdiff_t{16} * k));
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(13)), _mm_cmpeq_epi8(v, _mm_setzero_si128())),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8(26)));
    mask |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(stops))} << (16 * k);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (unsigned i = 0; i < 64; ++i) mask |= std::uint64_t{p[i] == 13 || p[i] == 0 || p[i] == 26} << i;
  return mask;
#endif
}

#if defined(VELDRAK_AVX2_TARGET)
/// 0xFF in every byte of `v` that is a CR, a NUL or a byte 26, else 0. A
/// table by the low four bits holds, for each, the one stop byte with those
/// bits (0 for 0, 13 for 13, 26 for 10) and 0xFF, which no byte below 128
/// equals, for the others; bytes from 128 on look up 0 and differ from it.
VELDRAK_AVX2_TARGET inline __m256i lineStops32(__m256i v) {
  const __m256i table = _mm256_setr_epi8(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, 26, -1, -1, 13, -1, -1,  //
                                         0, -1, -1, -1, -1, -1, -1, -1, -1, -1, 26, -1, -1, 13, -1, -1);
  return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, v), v);
}

// The stops and the `byte`s of 32 bytes, one bit each.
VELDRAK_AVX2_TARGET inline void windowHalf(const char* p, char byte, std::uint32_t& stops, std::uint32_t& matches) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  stops = static_cast<std::uint32_t>(_mm256_movemask_epi8(lineStops32(v)));
  matches = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(byte))));
}

/// As lineStopMask64, with AVX2.
VELDRAK_AVX2_TARGET inline std::uint64_t lineStopMask64Wide(const char* p) {
  const auto low = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(lineStops32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)))));
  const auto high = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(lineStops32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)))));
  return low | std::uint64_t{high} << 32;
}

/// As windowMasks64, with AVX2; `matches` is always filled in.
VELDRAK_AVX2_TARGET inline WindowMasks windowMasks64Wide(const char* p, char byte) {
  std::uint32_t s0, m0, s1, m1;
  windowHalf(p, byte, s0, m0);
  windowHalf(p + 32, byte, s1, m1);
  WindowMasks m;
  m.stops = s0 | std::uint64_t{s1} << 32;
  m.matches = m0 | std::uint64_t{m1} << 32;
  m.count = static_cast<unsigned>(__builtin_popcountll(m.matches));
  return m;
}

#endif

/// As byteMask64 for i below min(size, 64); when `readable` bytes from p on
/// may be read (at least min(size, 64)), nothing past them is.
inline std::uint64_t byteMask64(const char* p, std::size_t size, std::size_t readable, char byte) {
  if (size >= 64) return byteMask64(p, byte);
  if (readable >= 64) return byteMask64(p, byte) & ((std::uint64_t{1} << size) - 1);
  // A short piece at the end of what may be read is copied out first; the
  // filler differs from `byte` and so gives no bits.
  char tail[64];
  std::memset(tail, static_cast<char>(~byte), sizeof tail);
  if (size > 0) std::memcpy(tail, p, size);
  return byteMask64(tail, byte);
}

}  // namespace runtime
