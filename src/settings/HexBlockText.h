#pragma once

#include "core/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pavona {

// Eight bytes as stored in the settings files: 16 hex digits, byte 0 first, high nibble first.
inline constexpr std::size_t kHexBlockTextLength = 16;

// Lower case, no separators, no prefix.
[[nodiscard]] std::string toHexBlockText(const BlockBytes& bytes);

// Accepted only when exactly kHexBlockTextLength characters long (an empty text is thus absent
// too). Each pair converts on its own with hexPairByte, so a text of the right length never
// fails: characters that are not hex digits just end their pair's number early.
[[nodiscard]] std::optional<BlockBytes> fromHexBlockText(std::string_view text);

// One pair, converted the way strtol(pair, nullptr, 16) converts a two-character C string:
// leading white space and one sign are skipped, upper and lower case digits count, the number
// ends at the first non-digit (or at a NUL), no digit gives 0, and the byte is the low eight bits
// of the (possibly negative) result. A "0x" prefix needs a digit after it, which a pair cannot
// hold, so "0x" reads as 0.
[[nodiscard]] std::uint8_t hexPairByte(char first, char second);

}  // namespace pavona
