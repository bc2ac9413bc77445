#include "runtime/value_form.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace runtime {

std::string formatValue(float value) {
  std::string out = std::signbit(value) && value != 0.0f ? "-" : " ";
  if (value == 0.0f) return out + "0";
  if (std::isnan(value)) return out + "NAN";
  if (std::isinf(value)) return out + "INF";

  // The exact decimal expansion of the value, widened to double; a float's
  // expansion never has more than 112 significant digits.
  char buf[160];
  double wide = std::fabs(static_cast<double>(value));
  auto res = std::to_chars(buf, buf + sizeof buf, wide, std::chars_format::scientific, 120);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::size_t ePos = sci.find('e');
  int exp10 = 0;
  std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+'), sci.data() + sci.size(), exp10);
  std::string digits;
  digits += sci[0];
  digits.append(sci.substr(2, ePos - 2));  // 121 digits; the first stands at 10^exp10

  // First 16 significant digits, rounded half up at the 16th; then 7, with
  // the 8th digit alone deciding.
  auto roundAt = [&](std::size_t keep) {
    bool up = digits.size() > keep && digits[keep] >= '5';
    digits.resize(std::min(keep, digits.size()));
    if (up) {
      std::size_t i = digits.size();
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      if (i == 0) {
        digits.insert(digits.begin(), '1');
        digits.pop_back();
        ++exp10;
      } else {
        ++digits[i - 1];
      }
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  };
  roundAt(16);
  if (digits.size() > 7) roundAt(7);

  int n = static_cast<int>(digits.size());
  int e = exp10 - (n - 1);  // the power of ten of the last digit
  if (e >= -7 && n + e <= 7) {
    int k = n + e;
    if (k > 0) {
      out.append(digits, 0, static_cast<std::size_t>(std::min(n, k)));
      if (k > n) out.append(static_cast<std::size_t>(k - n), '0');
      if (n > k) {
        out += '.';
        out.append(digits, static_cast<std::size_t>(k), std::string::npos);
      }
    } else {
      out += '.';
      out.append(static_cast<std::size_t>(-k), '0');
      out += digits;
    }
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    int shown = e + n - 1;
    out += 'E';
    out += shown < 0 ? '-' : '+';
    int mag = shown < 0 ? -shown : shown;
    out += static_cast<char>('0' + mag / 10);
    out += static_cast<char>('0' + mag % 10);
  }
  return out;
}

}  // namespace runtime
