#pragma once

#include <string_view>

namespace pavona {

// A decimal number read the way atoi reads one: leading white space and one sign are skipped, the
// number is made of the leading digits, and a text without them gives 0. Values beyond the range
// of int saturate instead of being undefined.
[[nodiscard]] int leadingDecimal(std::string_view text);

}  // namespace pavona
