#include "runtime/byte_scan.hpp"

#include <cstdint>
#include <cstring>

namespace runtime {
namespace {
constexpr char kCR = 13;
constexpr char kEndOfData = 26;
}  // namespace

const char* findLineStop(const char* first, const char* last) {
  // Eight bytes at a time: a word holds a stop byte when one of its bytes,
  // XORed with that stop byte, is zero.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  while (last - first >= 8) {
    std::uint64_t word;
    std::memcpy(&word, first, 8);
    if (hasZero(word) | hasZero(word ^ (kOnes * kCR)) | hasZero(word ^ (kOnes * kEndOfData))) break;
    first += 8;
  }
  while (first < last && *first != kCR && *first != 0 && *first != kEndOfData) ++first;
  return first;
}

std::size_t countByte(const char* first, const char* last, char byte) {
  std::size_t count = 0;
  for (; first < last; ++first) count += *first == byte;
  return count;
}

}  // namespace runtime
