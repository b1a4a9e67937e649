/*
 * Carries out a user's action on a control, whether it comes from the window or from a script. A
 * script's request is checked against the control's kind and enabled state, then changes the
 * control as a user would, and then runs the handler the window uses; a step changes no control
 * itself. When the handler reports Busy, the check box, radio and list paths put the control back
 * from its own state or from the parameter model.
 */
#include "panel/Panel.h"

#include "panel/ModeControls.h"

namespace pavona {

Panel::Outcome Panel::outcomeOf(HandlerResult result)
{
    switch (result) {
    case HandlerResult::Done: return Outcome::Done;
    case HandlerResult::Busy: return Outcome::Busy;
    case HandlerResult::Refused: return Outcome::Refused;
    case HandlerResult::NotAcknowledged: return Outcome::NotAcknowledged;
    }
    // Reached only by a result outside the four cases above.
    return Outcome::Refused;
}

HandlerResult Panel::checkBoxClicked(ControlId box)
{
    const HandlerResult result = handlers_.OnCheckBoxClicked(box);
    Controls& controls = model_.controls();
    // The box toggled before the handler ran, so toggling it again restores it: a box just checked
    // goes back to unchecked.
    if (result == HandlerResult::Busy) controls.setChecked(box, !controls.isChecked(box));
    return result;
}

HandlerResult Panel::radioClicked(ControlId radio)
{
    const HandlerResult result = handlers_.OnWorkModeClicked(radio);
    // A click has already cleared the other radios, so toggling one would not bring the old choice
    // back; CurrentMode tells which radio to check.
    if (result == HandlerResult::Busy) ShowWorkMode(model_.controls(), model_.state().CurrentMode);
    return result;
}

HandlerResult Panel::micModeSelected()
{
    const HandlerResult result = handlers_.OnMicModeSelected();
    // The stored microphone mode is also the list index, so the block can restore the selection.
    if (result == HandlerResult::Busy)
        model_.controls().setSelectedIndex(ControlId::MicModeList,
                                           static_cast<int>(model_.state().VoiceBlock.get(VoiceField::MicMode)));
    return result;
}

HandlerResult Panel::valueEntered(ControlId valueBox)
{
    return handlers_.OnValueEntered(valueBox);
}

Panel::Outcome Panel::step(const NamedControl& control, int direction)
{
    if (control.kind != ControlKindName::ValueBox || direction == 0) return Outcome::NotApplicable;
    // A disabled spin takes no clicks.
    if (!model_.controls().isEnabled(control.stepper)) return Outcome::Disabled;
    return outcomeOf(handlers_.OnSpinStep(control.stepper, direction));
}

Panel::Outcome Panel::click(const NamedControl& control)
{
    Controls& controls = model_.controls();
    if (!controls.isEnabled(control.id)) return Outcome::Disabled;
    switch (control.kind) {
    case ControlKindName::Radio:
        // A click checks the radio and clears the others before the handler runs.
        for (ControlId radio : kWorkModeRadios) controls.setChecked(radio, radio == control.id);
        // Goes through radioClicked, not straight to the handler, so a Busy result also puts the
        // radios back.
        return outcomeOf(radioClicked(control.id));
    case ControlKindName::CheckBox:
        controls.setChecked(control.id, !controls.isChecked(control.id));
        return outcomeOf(checkBoxClicked(control.id));
    case ControlKindName::PresetBox:
        // Push-like boxes toggle themselves, even when the handler then finds the panel busy.
        controls.setChecked(control.id, !controls.isChecked(control.id));
        // Presets count from 1 and the array from 0: the box at index 2 applies preset 3.
        for (int n = 1; n <= 4; ++n)
            if (kPresetBoxes[n - 1] == control.id) return outcomeOf(presets_.ApplyPreset(n));
        return Outcome::NotApplicable;
    case ControlKindName::Button: return outcomeOf(presets_.OnFactoryReset());
    case ControlKindName::ValueBox:
    case ControlKindName::List: break;
    }
    return Outcome::NotApplicable;
}

Panel::Outcome Panel::select(const NamedControl& control, int index)
{
    // The list has indexes 0 to 2, where 2 is the microphone's pass-through item.
    if (control.kind != ControlKindName::List || index < 0 || index > 2) return Outcome::NotApplicable;
    Controls& controls = model_.controls();
    if (!controls.isEnabled(control.id)) return Outcome::Disabled;
    controls.setSelectedIndex(control.id, index);
    return outcomeOf(micModeSelected());
}

Panel::Outcome Panel::enter(const NamedControl& control, std::string_view text)
{
    if (control.kind != ControlKindName::ValueBox) return Outcome::NotApplicable;
    Controls& controls = model_.controls();
    // A disabled box takes no typing.
    if (!controls.isEnabled(control.id)) return Outcome::Disabled;
    // The handler is given only the box's id, so the text has to be in the box before the call.
    controls.setText(control.id, text);
    return outcomeOf(valueEntered(control.id));
}

}  // namespace pavona
