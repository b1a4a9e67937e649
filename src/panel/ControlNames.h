/*
 * Translates a script's name for a control into the ids needed to drive it. The table is a
 * compile-time constant with no state behind it, and controlNamed searches it from the top. A
 * caller gets back a copy of the entry, whose kind tells what sort of control it is and whose two
 * ids tell which control to read and which to step.
 */
#pragma once

#include "core/ControlId.h"

#include <optional>
#include <string_view>

namespace pavona {

// The names scripts use for the panel's device controls on the control socket. They are a
// public interface: scripts depend on them, so they stay as they are.
enum class ControlKindName { ValueBox, Radio, CheckBox, PresetBox, Button, List };

// The name is a view and owns nothing; the entries below point at string literals, which live as
// long as the program, so copies of an entry stay valid.
struct NamedControl {
    std::string_view name;
    ControlKindName kind;
    ControlId id;       // the control itself (value box for a stepped parameter)
    ControlId stepper;  // the spin of a value box; the control itself otherwise
};

// Names must stay distinct, since the first match wins and a later duplicate could not be reached.
// Only value boxes carry two different ids: "effect-type" gives EffectTypeEdit to read and
// EffectTypeSpin to step, while "mic-mute" gives MicMuteCheck twice.
inline constexpr NamedControl kNamedControls[] = {
    {"monitor-volume", ControlKindName::ValueBox, ControlId::MonitorVolumeEdit, ControlId::MonitorVolumeSpin},
    {"music-volume", ControlKindName::ValueBox, ControlId::MusicVolumeEdit, ControlId::MusicVolumeSpin},
    {"record-volume", ControlKindName::ValueBox, ControlId::RecordVolumeEdit, ControlId::RecordVolumeSpin},
    {"effect-type", ControlKindName::ValueBox, ControlId::EffectTypeEdit, ControlId::EffectTypeSpin},
    {"effect-volume", ControlKindName::ValueBox, ControlId::EffectVolumeEdit, ControlId::EffectVolumeSpin},
    {"ducking-threshold", ControlKindName::ValueBox, ControlId::DuckingThresholdEdit,
     ControlId::DuckingThresholdSpin},
    {"ducking-speed", ControlKindName::ValueBox, ControlId::DuckingSpeedEdit, ControlId::DuckingSpeedSpin},
    {"ducking-level", ControlKindName::ValueBox, ControlId::DuckingLevelEdit, ControlId::DuckingLevelSpin},
    {"music-mode", ControlKindName::Radio, ControlId::MusicModeRadio, ControlId::MusicModeRadio},
    {"chat-mode", ControlKindName::Radio, ControlId::ChatModeRadio, ControlId::ChatModeRadio},
    {"singing-mode", ControlKindName::Radio, ControlId::SingModeRadio, ControlId::SingModeRadio},
    {"monitor-mute", ControlKindName::CheckBox, ControlId::MonitorMuteCheck, ControlId::MonitorMuteCheck},
    {"mic-mute", ControlKindName::CheckBox, ControlId::MicMuteCheck, ControlId::MicMuteCheck},
    {"music-mute", ControlKindName::CheckBox, ControlId::MusicMuteCheck, ControlId::MusicMuteCheck},
    {"record-mute", ControlKindName::CheckBox, ControlId::RecordMuteCheck, ControlId::RecordMuteCheck},
    {"ducking-off", ControlKindName::CheckBox, ControlId::DuckingOffCheck, ControlId::DuckingOffCheck},
    {"stereo-mix", ControlKindName::CheckBox, ControlId::StereoMixCheck, ControlId::StereoMixCheck},
    {"preset-1", ControlKindName::PresetBox, ControlId::Preset1Box, ControlId::Preset1Box},
    {"preset-2", ControlKindName::PresetBox, ControlId::Preset2Box, ControlId::Preset2Box},
    {"preset-3", ControlKindName::PresetBox, ControlId::Preset3Box, ControlId::Preset3Box},
    {"preset-4", ControlKindName::PresetBox, ControlId::Preset4Box, ControlId::Preset4Box},
    {"factory-reset", ControlKindName::Button, ControlId::FactoryResetButton, ControlId::FactoryResetButton},
    {"mic-mode", ControlKindName::List, ControlId::MicModeList, ControlId::MicModeList},
};

// The comparison is exact and case-sensitive: "mic-mute" is found, "Mic-Mute" and an empty name
// give nullopt.
[[nodiscard]] constexpr std::optional<NamedControl> controlNamed(std::string_view name)
{
    for (const NamedControl& c : kNamedControls)
        if (c.name == name) return c;
    return std::nullopt;
}

}  // namespace pavona
