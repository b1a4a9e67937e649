#pragma once

#include "core/Bytes.h"

#include <cstdint>

namespace pavona {

// Command bytes of the device's command set. The transport is handed the command number, the
// command byte's low six bits, beside the record and refuses a record that does not match it.
namespace command {

inline constexpr std::uint8_t kVoiceBlock = 0x60;         // the whole settings record
inline constexpr std::uint8_t kRegisterWrite = 0x6E;      // one device register
inline constexpr std::uint8_t kEffectVolumeTable = 0x7D;  // the sixteen effect volumes
inline constexpr std::uint8_t kReadRequest = 0x41;        // answered with data, sub-code in d0

[[nodiscard]] constexpr std::uint8_t number(std::uint8_t commandByte)
{
    return static_cast<std::uint8_t>(commandByte & 0x3FU);
}

inline constexpr std::uint8_t kVoiceBlockNumber = number(kVoiceBlock);
inline constexpr std::uint8_t kRegisterWriteNumber = number(kRegisterWrite);
inline constexpr std::uint8_t kEffectVolumeTableNumber = number(kEffectVolumeTable);
inline constexpr std::uint8_t kReadRequestNumber = number(kReadRequest);
static_assert(kVoiceBlockNumber == 0x20 && kRegisterWriteNumber == 0x2E && kEffectVolumeTableNumber == 0x3D &&
              kReadRequestNumber == 0x01);

// Read request sub-code: the device answers with its voice block, under reply code 0x01.
inline constexpr std::uint8_t kReadVoiceBlockSubCode = 0x01;
// d1 of a register write; the host notice uses 0x02 in the same place.
inline constexpr std::uint8_t kRegisterWriteKind = 0x04;

// Data bytes d0..d7 of each command.

// The block with d0 forced to 0x00: B0 is the device's own and never set by a commit.
[[nodiscard]] constexpr BlockBytes voiceBlockData(const BlockBytes& block)
{
    BlockBytes data = block;
    data[0] = 0x00;
    return data;
}

[[nodiscard]] constexpr BlockBytes registerWriteData(std::uint8_t reg, std::uint8_t value)
{
    return {0x00, kRegisterWriteKind, reg, value, 0x00, 0x00, 0x00, 0x00};
}

[[nodiscard]] constexpr BlockBytes readVoiceBlockData() { return {kReadVoiceBlockSubCode, 0, 0, 0, 0, 0, 0, 0}; }

}  // namespace command

// Registers of the register-write command. Values are those the panel shows: the effect type
// 1..16 and the ducking values 1..8, one higher than their block fields.
enum class DeviceRegister : std::uint8_t {
    MonitorVolume = 0xC0,
    MusicVolume = 0xC1,
    RecordVolume = 0xC2,
    EffectVolume = 0xC4,
    EffectType = 0xA1,
    DuckingSpeed = 0xE1,
    DuckingThreshold = 0xE2,
    DuckingLevel = 0xE3,
};

[[nodiscard]] constexpr std::uint8_t toByte(DeviceRegister reg) { return static_cast<std::uint8_t>(reg); }

}  // namespace pavona
