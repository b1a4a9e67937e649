#pragma once

#include <cstdint>
#include <string_view>

namespace pavona {

// Reads a vendor or product identifier text the way the device's tools always have: the first
// two characters, then (for a digit count of 3 or more) the next two, each as a hex digit; any
// other character counts as 0 but still shifts the value, and positions past the end count as 0.
[[nodiscard]] std::uint16_t ParseHex4(std::string_view text, int digitCount);

}  // namespace pavona
