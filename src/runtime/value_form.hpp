// The number form: how the program shows a value in print.
#pragma once

#include <string>

namespace runtime {

/// The number form of a single-precision value: a sign position (blank or
/// "-"), then at most 7 significant digits in fixed or exponent form.
std::string formatValue(float value);

}  // namespace runtime
