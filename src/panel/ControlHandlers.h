#pragma once

#include "core/ControlId.h"
#include "panel/HandlerResult.h"
#include "panel/ParameterModel.h"

#include <optional>

namespace pavona {

// The handlers of the panel's device controls: each changes one field of the VoiceBlock, commits
// the whole block and, for the numeric parameters, writes the same value into its register.
// Every handler runs inside PanelBusy and returns Busy at once when another one holds it. They
// keep no state between calls; the window connects its widgets to them and the control socket
// calls the same ones.
class ControlHandlers {
public:
    // The device keeps each effect type's own volume; it needs this long after a new type before
    // its acknowledgement is read for that volume.
    static constexpr int kEffectTypeSettleMs = 30;

    explicit ControlHandlers(ParameterModel& model) : model_(model) {}

    // A step of one of the eight spins: +1 up, -1 down. Unknown spins are Refused.
    HandlerResult OnSpinStep(ControlId spin, int direction);
    // A click on a work-mode radio (the radio already shows its new state).
    HandlerResult OnWorkModeClicked(ControlId radio);
    // A click on one of the six check boxes (the box already shows its new state).
    HandlerResult OnCheckBoxClicked(ControlId box);
    // A new selection in the microphone-mode list.
    HandlerResult OnMicModeSelected();
    // Enter in a value box, or the box losing the focus: the number typed is clamped to the
    // parameter's range and sent as a step to it would be; the box then shows what the device
    // took. Text that is not a number (digits only) is refused, and so is a disabled box; a
    // refused, busy or unacknowledged entry puts the panel's value back into the box.
    HandlerResult OnValueEntered(ControlId valueBox);

    // The block bit each check box sets, and the bit's value when the box is checked.
    struct CheckBoxBit {
        ControlId box;
        VoiceField bit;
        unsigned whenChecked;
    };
    [[nodiscard]] static std::optional<CheckBoxBit> checkBoxBit(ControlId box);

private:
    // What a step and a typed value share: v (already in range, and not the current value) into
    // the block, the commit, and after its acknowledgement the box, the effect type's volume or
    // the effect volume's table, and the register. An unacknowledged commit puts the field back.
    HandlerResult applyValue(const struct NumericParameter& p, int v);

    ParameterModel& model_;
};

}  // namespace pavona
