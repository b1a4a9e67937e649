#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace pavona {

// The emulated device's knobs as the control socket and pavona-ctl name them, with the values
// each takes as the panel shows them. A knob is a physical control with end stops: a value
// beyond them is a mistake of the caller, not a turn to the end.
struct EmulatorKnob {
    std::string_view name;
    int minValue;
    int maxValue;
};

inline constexpr std::array<EmulatorKnob, 9> kEmulatorKnobs = {{
    {"monitor-volume", 0, 15},
    {"music-volume", 0, 15},
    {"record-volume", 0, 15},
    {"effect-type", 1, 16},
    {"effect-volume", 0, 15},
    {"ducking-speed", 1, 8},
    {"ducking-threshold", 1, 8},
    {"ducking-level", 1, 8},
    {"work-mode", 0, 2},  // music, chat, singing
}};

[[nodiscard]] constexpr std::optional<EmulatorKnob> emulatorKnobNamed(std::string_view name)
{
    for (const EmulatorKnob& k : kEmulatorKnobs)
        if (k.name == name) return k;
    return std::nullopt;
}

}  // namespace pavona
