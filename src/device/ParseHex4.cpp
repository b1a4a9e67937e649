/*
 * Turns identifier text into a 16-bit number by fixed character positions, without ever failing.
 */
#include "device/ParseHex4.h"

namespace pavona {

namespace {

unsigned digitValue(std::string_view text, std::size_t i)
{
    if (i >= text.size()) return 0;
    const char c = text[i];
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return 0;
}

}  // namespace

std::uint16_t ParseHex4(std::string_view text, int digitCount)
{
    unsigned value = 0;
    for (std::size_t i = 0; i < 2; ++i) value = value * 16 + digitValue(text, i);
    // A count of 1 still reads two characters: "5" gives 0x50.
    if (digitCount < 3) return static_cast<std::uint16_t>(value);
    // With "1A2" and a count of 4, the missing last place gives 0x1A20.
    for (std::size_t i = 2; i < 4; ++i) value = value * 16 + digitValue(text, i);
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

}  // namespace pavona
