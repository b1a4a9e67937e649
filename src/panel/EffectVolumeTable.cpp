/*
 * Reads and writes single volumes in the packed table, finding a type's byte and nibble by the
 * same two helpers in both directions.
 */
#include "panel/EffectVolumeTable.h"

#include <cstddef>
#include <cstdint>

namespace pavona {

namespace {

[[nodiscard]] bool isEffectType(int type)
{
    return type >= EffectVolumeTable::kFirstType && type <= EffectVolumeTable::kLastType;
}

[[nodiscard]] std::size_t byteOf(int type) { return static_cast<std::size_t>(type - 1) / 2; }

[[nodiscard]] unsigned shiftOf(int type) { return (type - 1) % 2 == 0 ? 0U : 4U; }

}  // namespace

void EffectVolumeTable::SetEffectVolume(int type, int volume)
{
    if (!isEffectType(type)) return;
    const unsigned shift = shiftOf(type);
    std::uint8_t& byte = bytes_[byteOf(type)];
    // Clears only this type's nibble, so its neighbour survives: setting type 6 to 3 turns byte 2
    // from 0x5A into 0x3A.
    const unsigned kept = byte & ~(0x0FU << shift);
    byte = static_cast<std::uint8_t>(kept | ((static_cast<unsigned>(volume) & 0x0FU) << shift));
}

int EffectVolumeTable::GetEffectVolume(int type) const
{
    if (!isEffectType(type)) return 0;
    return static_cast<int>((static_cast<unsigned>(bytes_[byteOf(type)]) >> shiftOf(type)) & 0x0FU);
}

}  // namespace pavona
