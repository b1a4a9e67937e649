#pragma once

#include "core/ControlId.h"
#include "panel/DeviceCommands.h"
#include "panel/VoiceBlock.h"

#include <array>

namespace pavona {

// A parameter with a value box and a spin: where its value lives in the block, which register
// mirrors it, and its ranges. Values are as shown (effect type 1..16, ducking values 1..8).
struct NumericParameter {
    ControlId valueBox;
    ControlId spin;
    ControlId caption;
    VoiceField field;
    DeviceRegister reg;
    int minValue;
    int maxValue;
    // The range the spin is given at start. Two differ from the value's range; the handlers never
    // use the spin's position, only the direction of its steps.
    int spinMin;
    int spinMax;
};

inline constexpr std::array<NumericParameter, 8> kNumericParameters = {{
    {ControlId::MonitorVolumeEdit, ControlId::MonitorVolumeSpin, ControlId::MonitorVolumeLabel,
     VoiceField::MonitorVolume, DeviceRegister::MonitorVolume, 0, 15, 0, 15},
    {ControlId::MusicVolumeEdit, ControlId::MusicVolumeSpin, ControlId::MusicVolumeLabel, VoiceField::MusicVolume,
     DeviceRegister::MusicVolume, 0, 15, 0, 15},
    {ControlId::RecordVolumeEdit, ControlId::RecordVolumeSpin, ControlId::RecordVolumeLabel,
     VoiceField::RecordVolume, DeviceRegister::RecordVolume, 0, 15, 0, 15},
    {ControlId::EffectTypeEdit, ControlId::EffectTypeSpin, ControlId::EffectTypeLabel, VoiceField::EffectType,
     DeviceRegister::EffectType, 1, 16, 1, 16},
    {ControlId::EffectVolumeEdit, ControlId::EffectVolumeSpin, ControlId::EffectVolumeLabel,
     VoiceField::EffectVolume, DeviceRegister::EffectVolume, 0, 15, 1, 8},
    {ControlId::DuckingThresholdEdit, ControlId::DuckingThresholdSpin, ControlId::DuckingThresholdLabel,
     VoiceField::DuckingThreshold, DeviceRegister::DuckingThreshold, 1, 8, 0, 15},
    {ControlId::DuckingSpeedEdit, ControlId::DuckingSpeedSpin, ControlId::DuckingSpeedLabel,
     VoiceField::DuckingSpeed, DeviceRegister::DuckingSpeed, 1, 8, 1, 8},
    {ControlId::DuckingLevelEdit, ControlId::DuckingLevelSpin, ControlId::DuckingLevelLabel,
     VoiceField::DuckingLevel, DeviceRegister::DuckingLevel, 1, 8, 1, 8},
}};

[[nodiscard]] constexpr const NumericParameter* numericParameterOf(VoiceField field)
{
    for (const NumericParameter& p : kNumericParameters)
        if (p.field == field) return &p;
    return nullptr;
}

[[nodiscard]] constexpr const NumericParameter* numericParameterOfValueBox(ControlId box)
{
    for (const NumericParameter& p : kNumericParameters)
        if (p.valueBox == box) return &p;
    return nullptr;
}

namespace numeric_parameter_checks {

// The shown range fits the field once the offset is taken off.
[[nodiscard]] constexpr bool rangesFitTheirFields()
{
    for (const NumericParameter& p : kNumericParameters) {
        const VoiceFieldLayout& layout = voiceFieldLayout(p.field);
        if (p.minValue - layout.shownOffset != 0) return false;
        if (p.maxValue - layout.shownOffset != (1 << layout.bits.width) - 1) return false;
    }
    return true;
}
static_assert(rangesFitTheirFields());

}  // namespace numeric_parameter_checks

}  // namespace pavona
