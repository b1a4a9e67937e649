#include "FuzzBodies.h"

#include "device/emulator/FirmwareStateFile.h"

#include <string_view>

namespace pavona::fuzz {

namespace {

// Each item of a read is either the text's own (the same whatever the fallback) or the fallback's.
bool itemComesFromTextOrFallback(const BlockBytes& a, const BlockBytes& b, const BlockBytes& fallbackA,
                                 const BlockBytes& fallbackB)
{
    return a == b || (a == fallbackA && b == fallbackB);
}

}  // namespace

std::string checkFirmwareStateText(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const FirmwareState one{{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}};
    const FirmwareState other{{0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8}, {0, 0, 0, 0, 0, 0, 0, 0xFF}};
    const FirmwareState a = parseFirmwareState(text, one);
    const FirmwareState b = parseFirmwareState(text, other);
    if (!itemComesFromTextOrFallback(a.block, b.block, one.block, other.block)) return "the block is neither read nor kept";
    if (!itemComesFromTextOrFallback(a.effectTable, b.effectTable, one.effectTable, other.effectTable))
        return "the table is neither read nor kept";

    // What is written reads back whole, over any fallback, and is written the same again.
    const std::string written = formatFirmwareState(a);
    const FirmwareState back = parseFirmwareState(written, other);
    if (!(back == a)) return "a written state does not read back";
    if (formatFirmwareState(back) != written) return "writing a state is not stable";
    // The text after a written state: its items win where it has them, the written ones stay
    // where it has not, which is the read with the first fallback again.
    if (!(parseFirmwareState(written + "\n" + std::string(text), other) == a)) return "text after a state read wrongly";
    return "";
}

}  // namespace pavona::fuzz
