#pragma once

#include <array>
#include <cstdint>

namespace pavona {

// Eight bytes: a voice block, an effect volume table, or the data bytes d0..d7 of a report.
using BlockBytes = std::array<std::uint8_t, 8>;

}  // namespace pavona
