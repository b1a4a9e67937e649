#pragma once

#include <array>
#include <cstdint>

namespace pavona {

inline constexpr std::size_t kReportSize = 16;

// A 16-byte HID report as the device sees it: byte 0 first.
using Report = std::array<std::uint8_t, kReportSize>;

}  // namespace pavona
