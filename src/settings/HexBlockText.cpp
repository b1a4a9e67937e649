#include "settings/HexBlockText.h"

namespace pavona {

namespace {

// White space of the C locale, as strtol skips it.
[[nodiscard]] constexpr bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

[[nodiscard]] constexpr int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string toHexBlockText(const BlockBytes& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(kHexBlockTextLength);
    for (const std::uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0F]);
    }
    return text;
}

std::optional<BlockBytes> fromHexBlockText(std::string_view text)
{
    if (text.size() != kHexBlockTextLength) return std::nullopt;
    BlockBytes bytes{};
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = hexPairByte(text[2 * k], text[2 * k + 1]);
    return bytes;
}

std::uint8_t hexPairByte(char first, char second)
{
    const char pair[2] = {first, second};
    // The pair is a C string: a NUL ends it.
    const std::size_t length = first == '\0' ? 0 : (second == '\0' ? 1 : 2);
    std::size_t i = 0;
    while (i < length && isCSpace(pair[i])) ++i;
    bool negative = false;
    if (i < length && (pair[i] == '+' || pair[i] == '-')) {
        negative = pair[i] == '-';
        ++i;
    }
    unsigned value = 0;
    while (i < length && hexDigit(pair[i]) >= 0) {
        value = value * 16 + static_cast<unsigned>(hexDigit(pair[i]));
        ++i;
    }
    // Negation modulo 2^n keeps the low eight bits of the two's complement result.
    if (negative) value = 0U - value;
    return static_cast<std::uint8_t>(value & 0xFFU);
}

}  // namespace pavona
