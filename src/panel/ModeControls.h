#pragma once

#include "core/ControlId.h"
#include "core/Controls.h"
#include "panel/PanelState.h"

namespace pavona {

// Work-mode radios in mode order: music 0, chat 1, singing 2.
inline constexpr ControlId kWorkModeRadios[3] = {ControlId::MusicModeRadio, ControlId::ChatModeRadio,
                                                 ControlId::SingModeRadio};

// Shows one work mode: at most one radio is checked, none for a mode without a radio (a selector
// on the device can choose mode 3). Changes neither CurrentMode nor the block.
void ShowWorkMode(Controls& controls, int mode);

// Enables or disables the work-mode radios and the effect and ducking controls (all off while
// the microphone passes straight through). With enable and apply, the checked radio gives the
// work mode; when none does (always so without both), singing is checked and taken. Sends nothing.
void SetModeControlsEnabled(Controls& controls, PanelState& state, bool enable, bool apply);

}  // namespace pavona
