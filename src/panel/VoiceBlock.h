#pragma once

#include "core/Bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace pavona {

// Bits [shift, shift + width) of one byte of an 8-byte block.
struct BitField {
    std::uint8_t byte = 0;
    std::uint8_t shift = 0;
    std::uint8_t width = 0;

    [[nodiscard]] constexpr std::uint8_t mask() const
    {
        return static_cast<std::uint8_t>(((1U << width) - 1U) << shift);
    }
    [[nodiscard]] constexpr unsigned get(const BlockBytes& block) const
    {
        return (static_cast<unsigned>(block[byte]) & mask()) >> shift;
    }
    // Bits of value beyond the width are dropped, so a value out of range never reaches the
    // neighbouring fields.
    constexpr void set(BlockBytes& block, unsigned value) const
    {
        const unsigned placed = (value << shift) & mask();
        block[byte] = static_cast<std::uint8_t>((block[byte] & ~mask()) | placed);
    }
};

// Every field of the device's settings record, in byte order, low bits first. The same layout
// is used by the voice-block command, the read-back, the device's state reports and the text
// stored in the preset files. The device's mute bits are "channel on" bits: set = not muted.
enum class VoiceField : std::uint8_t {
    B0,                // sent as 0x00 by a commit; the factory reset sends 0x80
    B1Reserved,        // left as the device reported it
    DuckingEnable,     // 1 = ducking active
    B2Reserved,        // left as the device reported it
    CommitFlag,        // set by every commit and kept set
    StereoMix,         // 1 = on
    EffectType,        // effect type - 1
    MicMode,           // 0 all microphones, 1 microphone 3, 2 microphone 3 pass-through
    B3Reserved,        // left as the device reported it
    MicOn,             // 0 = microphone muted
    MonitorVolume,     // 0..15
    WorkMode,          // 0 music, 1 chat, 2 singing
    MonitorOn,         // 0 = monitor muted
    RecordVolume,      // 0..15
    DuckingSpeed,      // speed - 1
    RecordOn,          // 0 = recording muted
    EffectVolume,      // 0..15, the volume of the current effect type
    DuckingThreshold,  // threshold - 1
    B6Reserved,        // left as reported; the device's change reports carry the microphone mute here
    MusicVolume,       // 0..15
    DuckingLevel,      // level - 1
    MusicOn,           // 0 = music muted
    Count,
};

inline constexpr std::size_t kVoiceFieldCount = static_cast<std::size_t>(VoiceField::Count);

struct VoiceFieldLayout {
    VoiceField field;
    BitField bits;
    // What the panel shows is the stored value plus this (effect type and ducking values run 1..).
    std::uint8_t shownOffset;
};

inline constexpr std::array<VoiceFieldLayout, kVoiceFieldCount> kVoiceFields = {{
    {VoiceField::B0, {0, 0, 8}, 0},
    {VoiceField::B1Reserved, {1, 0, 7}, 0},
    {VoiceField::DuckingEnable, {1, 7, 1}, 0},
    {VoiceField::B2Reserved, {2, 0, 6}, 0},
    {VoiceField::CommitFlag, {2, 6, 1}, 0},
    {VoiceField::StereoMix, {2, 7, 1}, 0},
    {VoiceField::EffectType, {3, 0, 4}, 1},
    {VoiceField::MicMode, {3, 4, 2}, 0},
    {VoiceField::B3Reserved, {3, 6, 1}, 0},
    {VoiceField::MicOn, {3, 7, 1}, 0},
    {VoiceField::MonitorVolume, {4, 0, 4}, 0},
    {VoiceField::WorkMode, {4, 4, 3}, 0},
    {VoiceField::MonitorOn, {4, 7, 1}, 0},
    {VoiceField::RecordVolume, {5, 0, 4}, 0},
    {VoiceField::DuckingSpeed, {5, 4, 3}, 1},
    {VoiceField::RecordOn, {5, 7, 1}, 0},
    {VoiceField::EffectVolume, {6, 0, 4}, 0},
    {VoiceField::DuckingThreshold, {6, 4, 3}, 1},
    {VoiceField::B6Reserved, {6, 7, 1}, 0},
    {VoiceField::MusicVolume, {7, 0, 4}, 0},
    {VoiceField::DuckingLevel, {7, 4, 3}, 1},
    {VoiceField::MusicOn, {7, 7, 1}, 0},
}};

// The device's change reports place the microphone mode one bit higher than the block does
// (B3 bits 5-6); only the incremental refresh reads it there.
inline constexpr BitField kChangeReportMicMode{3, 5, 2};

[[nodiscard]] constexpr const VoiceFieldLayout& voiceFieldLayout(VoiceField field)
{
    return kVoiceFields[static_cast<std::size_t>(field)];
}

namespace voice_block_checks {

[[nodiscard]] constexpr bool tableInFieldOrder()
{
    for (std::size_t i = 0; i < kVoiceFields.size(); ++i)
        if (static_cast<std::size_t>(kVoiceFields[i].field) != i) return false;
    return true;
}

[[nodiscard]] constexpr bool fieldsFitTheirByte()
{
    for (const VoiceFieldLayout& layout : kVoiceFields)
        if (layout.bits.byte >= 8 || layout.bits.width == 0 || layout.bits.shift + layout.bits.width > 8) return false;
    return true;
}

// Every bit of the eight bytes belongs to exactly one field.
[[nodiscard]] constexpr bool fieldsTileTheBlock()
{
    for (std::uint8_t byte = 0; byte < 8; ++byte) {
        unsigned covered = 0;
        for (const VoiceFieldLayout& layout : kVoiceFields) {
            if (layout.bits.byte != byte) continue;
            if ((covered & layout.bits.mask()) != 0) return false;
            covered |= layout.bits.mask();
        }
        if (covered != 0xFFU) return false;
    }
    return true;
}

static_assert(tableInFieldOrder(), "kVoiceFields must list the fields in VoiceField order");
static_assert(fieldsFitTheirByte(), "a voice block field leaves its byte");
static_assert(fieldsTileTheBlock(), "voice block fields overlap or leave bits unnamed");
static_assert(voiceFieldLayout(VoiceField::EffectVolume).bits.mask() == 0x0F);
static_assert(voiceFieldLayout(VoiceField::WorkMode).bits.mask() == 0x70);
static_assert(kChangeReportMicMode.mask() == 0x60);

}  // namespace voice_block_checks

// The panel's copy of the device's settings record.
struct VoiceBlock {
    BlockBytes bytes{};

    [[nodiscard]] constexpr unsigned get(VoiceField field) const { return voiceFieldLayout(field).bits.get(bytes); }
    constexpr void set(VoiceField field, unsigned value) { voiceFieldLayout(field).bits.set(bytes, value); }

    // The value as the panel shows it (effect type 1..16, ducking values 1..8).
    [[nodiscard]] constexpr int shown(VoiceField field) const
    {
        return static_cast<int>(get(field)) + voiceFieldLayout(field).shownOffset;
    }
    constexpr void setShown(VoiceField field, int value)
    {
        set(field, static_cast<unsigned>(value - voiceFieldLayout(field).shownOffset));
    }

    [[nodiscard]] constexpr std::uint8_t& operator[](std::size_t i) { return bytes[i]; }
    [[nodiscard]] constexpr std::uint8_t operator[](std::size_t i) const { return bytes[i]; }
    friend constexpr bool operator==(const VoiceBlock&, const VoiceBlock&) = default;
};

}  // namespace pavona
