// The number form over every single-precision bit pattern. Checks the form
// (a sign position, at most 7 significant digits, the fixed form exactly
// where the exponent rule allows it, no trailing point or zero) and, for
// finite values, the digits against the C library's own rounding: its 16
// digits (%.15e), then the 8th digit alone rounding to 7.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/value_form.hpp"

namespace {

[[noreturn]] void finding(const char* what, float v, const std::string& text) {
  std::fprintf(stderr, "formatValue(%.9g): %s: [%s]\n", static_cast<double>(v), what, text.c_str());
  std::abort();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The significant digits of a decimal and the power of ten of the first.
struct Decimal {
  std::string digits;
  int power = 0;
};

// What the library makes of v: 16 digits rounded at the exact value, then
// the 8th digit deciding alone. Ties at the 16th digit, where the library's
// rounding to even and the rule's rounding up part, are left out (false).
bool libraryDigits(float v, Decimal& d) {
  char exact[200];
  std::snprintf(exact, sizeof exact, "%.120e", std::fabs(static_cast<double>(v)));
  std::string all = std::string(1, exact[0]) + std::string(exact + 2, 120);
  if (all[16] == '5' && all.find_first_not_of('0', 17) == std::string::npos) return false;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15e", std::fabs(static_cast<double>(v)));
  std::string digits = std::string(1, buf[0]) + std::string(buf + 2, 15);
  int power = std::atoi(std::strchr(buf, 'e') + 1);
  bool up = digits[7] >= '5';
  digits.resize(7);
  if (up) {
    int i = 6;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      digits = "1000000";
      ++power;
    } else {
      ++digits[static_cast<std::size_t>(i)];
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  d = {digits, power};
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t bits;
  std::memcpy(&bits, data, 4);
  float v;
  std::memcpy(&v, &bits, 4);
  std::string s = runtime::formatValue(v);

  if (s.size() < 2) finding("too short", v, s);
  bool negative = std::signbit(v) && v != 0.0f;
  if (s[0] != (negative ? '-' : ' ')) finding("wrong sign position", v, s);
  if (!std::isfinite(v)) return 0;
  std::string body = s.substr(1);
  if (v == 0.0f) {
    if (body != "0") finding("zero is not 0", v, s);
    return 0;
  }

  Decimal shown;
  std::size_t e = body.find('E');
  std::string mantissa = body.substr(0, e);
  std::size_t point = mantissa.find('.');
  if (mantissa.find('.', point == std::string::npos ? 0 : point + 1) != std::string::npos && point != std::string::npos)
    finding("two points", v, s);
  for (char c : mantissa)
    if (!isDigit(c) && c != '.') finding("a foreign character", v, s);
  if (mantissa.empty() || mantissa.back() == '.') finding("a trailing point", v, s);
  std::string allDigits;
  for (char c : mantissa)
    if (c != '.') allDigits += c;
  if (allDigits.size() > 7) finding("more than 7 digits", v, s);
  std::size_t before = point == std::string::npos ? mantissa.size() : point;

  if (e != std::string::npos) {
    // d[.dddddd]E+dd or E-dd: one digit before the point, none of them zero
    // at the end.
    std::string exponent = body.substr(e + 1);
    if (exponent.size() != 3 || (exponent[0] != '+' && exponent[0] != '-') || !isDigit(exponent[1]) ||
        !isDigit(exponent[2]))
      finding("a malformed exponent", v, s);
    if (before != 1 || mantissa[0] == '0') finding("not one digit before the point", v, s);
    if (point != std::string::npos && mantissa.back() == '0') finding("a trailing zero", v, s);
    shown.digits = allDigits;
    shown.power = std::atoi(exponent.c_str());
  } else {
    // Fixed: no 0 before a point, no trailing zero after one.
    if (point == 0) {
      std::size_t first = mantissa.find_first_not_of('0', 1);
      shown.digits = mantissa.substr(first);
      shown.power = -static_cast<int>(first);
    } else {
      if (mantissa[0] == '0') finding("a leading zero", v, s);
      shown.digits = allDigits;
      shown.power = static_cast<int>(before) - 1;
    }
    if (point != std::string::npos && mantissa.back() == '0') finding("a trailing zero", v, s);
    while (shown.digits.size() > 1 && shown.digits.back() == '0') shown.digits.pop_back();
  }

  // The exponent rule: the fixed form exactly when the last digit stands at
  // 10^-7 or above and no more than 7 places stand before the point.
  int n = static_cast<int>(shown.digits.size());
  int last = shown.power - (n - 1);
  bool fixed = last >= -7 && n + last <= 7;
  if (fixed != (e == std::string::npos)) finding("the wrong form for the exponent rule", v, s);

  Decimal want;
  if (libraryDigits(v, want) && (want.digits != shown.digits || want.power != shown.power))
    finding("digits differ from the library's rounding", v, s);
  return 0;
}
