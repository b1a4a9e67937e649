#pragma once

#include "core/Bytes.h"
#include "device/Report.h"

#include <array>
#include <cstdint>
#include <optional>

namespace pavona {

// What the firmware keeps across a power cycle of the emulator.
struct FirmwareState {
    BlockBytes block{};
    BlockBytes effectTable{};  // sixteen 4-bit volumes, effect type t in byte (t-1)/2, odd t low
    friend bool operator==(const FirmwareState&, const FirmwareState&) = default;
};

// The device's microcontroller as the panel sees it: its voice block, effect volume table and
// registers, and the reports it sends. Pure: no threads, no clock, no I/O.
class FirmwareModel {
public:
    static constexpr BlockBytes kFactoryBlock{0x00, 0x00, 0x80, 0x80, 0xAD, 0xBD, 0x2D, 0xFD};
    static constexpr BlockBytes kFactoryEffectTable{0xC8, 0x69, 0xAC, 0xCE, 0xCD, 0x8A, 0x67, 0xBA};

    // The device's own controls. Values as the panel shows them: volumes 0..15, effect type
    // 1..16, ducking values 1..8, work mode 0..2; values out of range are clamped.
    enum class Knob {
        MonitorVolume,
        MusicVolume,
        RecordVolume,
        EffectType,
        EffectVolume,
        DuckingSpeed,
        DuckingThreshold,
        DuckingLevel,
        WorkMode,
    };

    FirmwareModel();
    explicit FirmwareModel(const FirmwareState& state);

    // The device's answer to one output report of the host; empty when it stays silent (unknown
    // commands, malformed reports, the zero report).
    [[nodiscard]] std::optional<Report> handleOutputReport(const Report& report);

    // Turns one of the device's knobs; returns the state report 0x42 the device sends.
    [[nodiscard]] Report turnKnob(Knob knob, int value);
    // The key report 0x6F the device sends for a key or selector: kind 10, 11 or 12, key data b, p.
    [[nodiscard]] static Report keyReport(std::uint8_t kind, std::uint8_t b, std::uint8_t p);
    // A report as the device sends it: code in b1, d0 in b2, d1..d7 in b7..b13, check byte in b14.
    [[nodiscard]] static Report makeDeviceReport(std::uint8_t code, const BlockBytes& data);

    [[nodiscard]] const BlockBytes& block() const { return state_.block; }
    [[nodiscard]] const BlockBytes& effectTable() const { return state_.effectTable; }
    [[nodiscard]] const FirmwareState& state() const { return state_; }
    void setState(const FirmwareState& state) { state_ = state; }
    void resetToFactory();

    // Current value of a register as a register write would set it (effect type 1..16, ducking
    // values 1..8); registers without a block field report the value last written, else 0.
    [[nodiscard]] std::uint8_t registerValue(std::uint8_t reg) const;
    // Effect volume the device keeps for effect type 1..16.
    [[nodiscard]] std::uint8_t storedEffectVolume(int type) const;
    // Mode byte of the last host notice (4 = panel connected, 5 = panel exiting).
    [[nodiscard]] std::optional<std::uint8_t> lastHostNotice() const { return lastHostNotice_; }

private:
    [[nodiscard]] Report handleVoiceBlock(const BlockBytes& data);
    [[nodiscard]] Report handleRegisterCommand(const BlockBytes& data);
    [[nodiscard]] Report handleEffectTable(const BlockBytes& data);
    void writeRegister(std::uint8_t reg, std::uint8_t value);
    [[nodiscard]] int currentEffectType() const;
    void setStoredEffectVolume(int type, std::uint8_t volume);
    // The effect-volume field of the block follows the table entry of the current type.
    void syncEffectVolume();

    FirmwareState state_;
    std::array<std::uint8_t, 256> otherRegisters_{};
    std::optional<std::uint8_t> lastHostNotice_;
};

}  // namespace pavona
