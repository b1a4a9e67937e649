/*
 * Keeps the work-mode radios, CurrentMode and the block's WorkMode field in step, and enables or
 * disables the controls that depend on the microphone mode. Nothing is sent from here; the caller
 * commits the block afterwards.
 */
#include "panel/ModeControls.h"

namespace pavona {

namespace {

// Everything that has no meaning while the microphone passes straight through.
constexpr ControlId kModeDependentControls[] = {
    ControlId::DuckingOffCheck,       ControlId::StereoMixCheck,       ControlId::DuckingSpeedEdit,
    ControlId::DuckingSpeedSpin,      ControlId::DuckingThresholdEdit, ControlId::DuckingThresholdSpin,
    ControlId::DuckingLevelEdit,      ControlId::DuckingLevelSpin,     ControlId::EffectTypeEdit,
    ControlId::EffectTypeSpin,        ControlId::EffectVolumeEdit,     ControlId::EffectVolumeSpin,
    ControlId::EffectTypeLabel,       ControlId::EffectVolumeLabel,    ControlId::DuckingThresholdLabel,
    ControlId::DuckingSpeedLabel,     ControlId::DuckingLevelLabel,
};

}  // namespace

// A mode outside 0..2 matches no radio and leaves all three unchecked, which is how mode 3 is
// shown.
void ShowWorkMode(Controls& controls, int mode)
{
    for (int m = 0; m < 3; ++m) controls.setChecked(kWorkModeRadios[m], m == mode);
}

// The checked radio is adopted only when both enable and apply are true. Otherwise, or when no
// radio is checked, singing mode is selected, so disabling the controls also changes WorkMode in
// the block.
void SetModeControlsEnabled(Controls& controls, PanelState& state, bool enable, bool apply)
{
    bool found = false;
    for (int m = 0; m < 3; ++m) {
        const ControlId radio = kWorkModeRadios[m];
        controls.setEnabled(radio, enable);
        if (enable && apply && controls.isChecked(radio)) {
            state.CurrentMode = m;
            state.VoiceBlock.set(VoiceField::WorkMode, static_cast<unsigned>(m));
            found = true;
        }
    }
    if (!found) {
        // The radios are exclusive, so checking singing clears the others.
        ShowWorkMode(controls, kSingingMode);
        state.CurrentMode = kSingingMode;
        state.VoiceBlock.set(VoiceField::WorkMode, kSingingMode);
    }
    for (ControlId id : kModeDependentControls) controls.setEnabled(id, enable);
}

}  // namespace pavona
