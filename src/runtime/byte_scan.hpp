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

namespace runtime {

/// Where the first CR, NUL or byte 26 stands in [first, last); `last` if none.
const char* findLineStop(const char* first, const char* last);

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
