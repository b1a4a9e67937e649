/*
 * Checks the reading and writing of hex block text in both directions. The raw bytes go through
 * the block reader first, then each pair of characters is compared with strtol, and last a block
 * filled from the same bytes is written and read back. The first broken rule ends the run with its
 * text; an empty string means all held.
 */
#include "FuzzBodies.h"

#include "settings/HexBlockText.h"

#include <cstdlib>
#include <string_view>

namespace pavona::fuzz {

std::string checkHexBlockText(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<BlockBytes> bytes = fromHexBlockText(text);
    if (bytes.has_value() != (text.size() == kHexBlockTextLength)) return "accepted a text of the wrong length";

    // Every pair, of any text, as strtol reads a two-character C string.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const char pair[3] = {text[i], text[i + 1], '\0'};
        const long expected = std::strtol(pair, nullptr, 16);
        // Any two bytes can form a pair, signs included: "-1" gives -1 from strtol, whose low byte
        // is 0xFF.
        if (hexPairByte(text[i], text[i + 1]) != static_cast<std::uint8_t>(static_cast<unsigned long>(expected) & 0xFFu))
            return "a pair differs from strtol";
        if (bytes && (*bytes)[i / 2] != hexPairByte(text[i], text[i + 1])) return "a block byte differs from its pair";
    }

    // What is written is 16 lower-case digits and reads back unchanged.
    BlockBytes source{};
    // An input shorter than the block leaves the remaining bytes zero.
    for (std::size_t i = 0; i < source.size() && i < size; ++i) source[i] = data[i];
    const std::string written = toHexBlockText(source);
    if (written.size() != kHexBlockTextLength) return "a written block is not 16 characters";
    for (const char c : written)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return "a written block is not lower-case hex";
    const std::optional<BlockBytes> back = fromHexBlockText(written);
    if (!back || *back != source) return "a written block does not read back";
    return "";
}

}  // namespace pavona::fuzz
