#pragma once

#include "core/Bytes.h"

namespace pavona {

// Sixteen 4-bit effect volumes in eight bytes, one per effect type 1..16: type t sits in byte
// (t - 1) / 2, in the low nibble for odd t and the high nibble for even t. The device takes the
// eight bytes as they are (command 0x7D), and the preset files store them as hex block text.
class EffectVolumeTable {
public:
    static constexpr int kFirstType = 1;
    static constexpr int kLastType = 16;

    constexpr EffectVolumeTable() = default;
    explicit constexpr EffectVolumeTable(const BlockBytes& bytes) : bytes_(bytes) {}

    // Types outside 1..16 change nothing; only the low four bits of volume are kept.
    void SetEffectVolume(int type, int volume);
    // 0..15; 0 for a type outside 1..16.
    [[nodiscard]] int GetEffectVolume(int type) const;

    [[nodiscard]] constexpr const BlockBytes& bytes() const { return bytes_; }
    constexpr void setBytes(const BlockBytes& bytes) { bytes_ = bytes; }

    friend constexpr bool operator==(const EffectVolumeTable&, const EffectVolumeTable&) = default;

private:
    BlockBytes bytes_{};  // zero until a preset's table is loaded
};

}  // namespace pavona
