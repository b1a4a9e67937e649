/*
 * Changes one field of the VoiceBlock per user action and commits the whole block. Each handler
 * holds PanelBusyGuard while it does so, so no second handler can slip in while a commit is under
 * way. Spin steps and typed numbers meet in applyValue, which puts the field back when the commit
 * fails and touches the effect volume table and the register only after success. The mode, check
 * box and microphone handlers set their field and commit directly; their new value stays in the
 * block when the commit fails.
 */
#include "panel/ControlHandlers.h"

#include "panel/ModeControls.h"
#include "panel/NumericParameters.h"
#include "panel/PanelBusyGuard.h"
#include "panel/ValueBox.h"

#include <algorithm>

namespace pavona {

namespace {

// Mute boxes clear their "channel on" bit when checked; stereo mix sets its bit.
constexpr ControlHandlers::CheckBoxBit kCheckBoxBits[] = {
    {ControlId::MonitorMuteCheck, VoiceField::MonitorOn, 0}, {ControlId::MicMuteCheck, VoiceField::MicOn, 0},
    {ControlId::MusicMuteCheck, VoiceField::MusicOn, 0},     {ControlId::RecordMuteCheck, VoiceField::RecordOn, 0},
    {ControlId::DuckingOffCheck, VoiceField::DuckingEnable, 0}, {ControlId::StereoMixCheck, VoiceField::StereoMix, 1},
};

const NumericParameter* parameterOfSpin(ControlId spin)
{
    for (const NumericParameter& p : kNumericParameters)
        if (p.spin == spin) return &p;
    return nullptr;
}


// Only 0 counts as acknowledged; any other commit result is reported as NotAcknowledged.
HandlerResult committed(int commitResult)
{
    return commitResult == 0 ? HandlerResult::Done : HandlerResult::NotAcknowledged;
}

}  // namespace

std::optional<ControlHandlers::CheckBoxBit> ControlHandlers::checkBoxBit(ControlId box)
{
    for (const CheckBoxBit& c : kCheckBoxBits)
        if (c.box == box) return c;
    return std::nullopt;
}

HandlerResult ControlHandlers::OnSpinStep(ControlId spin, int direction)
{
    PanelBusyGuard busy(model_.state().PanelBusy);
    if (!busy) return HandlerResult::Busy;
    const NumericParameter* p = parameterOfSpin(spin);
    if (p == nullptr || direction == 0) return HandlerResult::Refused;
    // The step starts from the number in the box, not from the block, and only the sign of
    // direction counts: +3 also moves by one. At a limit nothing is sent, so effect type 16
    // refuses a step up and still takes one down.
    const int v = readValueBox(model_.controls(), p->valueBox, p->minValue, p->maxValue);
    if ((direction > 0 && v >= p->maxValue) || (direction < 0 && v <= p->minValue)) return HandlerResult::Refused;
    return applyValue(*p, direction > 0 ? v + 1 : v - 1);
}

HandlerResult ControlHandlers::OnValueEntered(ControlId valueBox)
{
    const NumericParameter* p = numericParameterOfValueBox(valueBox);
    if (p == nullptr) return HandlerResult::Refused;
    Controls& controls = model_.controls();
    // The window cannot focus a disabled box; a script that asks anyway changes nothing.
    if (!controls.isEnabled(valueBox)) return HandlerResult::Refused;
    // Tested only further down, because the busy path also needs the current value to overwrite
    // the typed text.
    PanelBusyGuard busy(model_.state().PanelBusy);
    // A reference rather than a copy: after a failed applyValue, shown() must read the field as it
    // was put back.
    const VoiceBlock& block = model_.state().VoiceBlock;
    const int current = block.shown(p->field);
    if (!busy) {
        showValue(controls, valueBox, current);
        return HandlerResult::Busy;
    }
    const std::optional<int> typed = typedNumber(controls.text(valueBox));
    if (!typed) {
        showValue(controls, valueBox, current);
        return HandlerResult::Refused;
    }
    const int v = std::clamp(*typed, p->minValue, p->maxValue);
    // Leaving a box without a change sends nothing. With a ducking level of 8, typing 20 clamps to
    // 8, equals the current value and only rewrites the box.
    if (v == current) {
        showValue(controls, valueBox, v);
        return HandlerResult::Done;
    }
    const HandlerResult result = applyValue(*p, v);
    // The box held what was typed; after a refusal it shows the value the field went back to.
    if (result != HandlerResult::Done) showValue(controls, valueBox, block.shown(p->field));
    return result;
}

HandlerResult ControlHandlers::applyValue(const NumericParameter& p, int v)
{
    Controls& controls = model_.controls();
    PanelState& state = model_.state();
    const bool effectType = p.field == VoiceField::EffectType;
    // Only this field changes in its byte, so putting the field back puts the byte back.
    const unsigned remembered = state.VoiceBlock.get(p.field);
    // setShown takes the number the panel shows, while get and set work on the raw field: effect
    // type 5 is stored as 4. The rollback below therefore goes through set.
    state.VoiceBlock.setShown(p.field, v);
    const int result = model_.CommitVoiceBlock();
    // The wait comes before the result is tested, so a failed commit waits too;
    // takeAcknowledgedEffectVolume below needs it to have passed.
    if (effectType) model_.pump().sleep(kEffectTypeSettleMs);
    if (result != 0) {
        state.VoiceBlock.set(p.field, remembered);
        return HandlerResult::NotAcknowledged;
    }
    showValue(controls, p.valueBox, v);
    // The device answers a new effect type with the volume it keeps for that type.
    if (effectType) model_.takeAcknowledgedEffectVolume();
    if (p.field == VoiceField::EffectVolume) {
        // The volume belongs to the effect shown, and the preset keeps the whole table.
        const int type = leadingDecimal(controls.text(ControlId::EffectTypeEdit));
        // A type outside 1..16 changes no entry. With type 5 shown and v = 9, the low nibble of
        // byte 2 becomes 9.
        if (type >= EffectVolumeTable::kFirstType && type <= EffectVolumeTable::kLastType)
            state.EffectVolumeTable.SetEffectVolume(type, v);
        model_.StoreEffectVolumes();
    }
    (void)model_.WriteDeviceRegister(p.reg, static_cast<std::uint8_t>(v));
    return HandlerResult::Done;
}

HandlerResult ControlHandlers::OnWorkModeClicked(ControlId radio)
{
    PanelBusyGuard busy(model_.state().PanelBusy);
    if (!busy) return HandlerResult::Busy;
    // The position in kWorkModeRadios is also the field's value, so the order of that array
    // matters; -1 marks a control that is none of the three radios.
    int mode = -1;
    for (int m = 0; m < 3; ++m)
        if (kWorkModeRadios[m] == radio) mode = m;
    if (mode < 0) return HandlerResult::Refused;
    PanelState& state = model_.state();
    state.CurrentMode = mode;
    ShowWorkMode(model_.controls(), mode);
    state.VoiceBlock.set(VoiceField::WorkMode, static_cast<unsigned>(mode));
    return committed(model_.CommitVoiceBlock());
}

HandlerResult ControlHandlers::OnCheckBoxClicked(ControlId box)
{
    PanelBusyGuard busy(model_.state().PanelBusy);
    if (!busy) return HandlerResult::Busy;
    const auto bit = checkBoxBit(box);
    if (!bit) return HandlerResult::Refused;
    const bool checked = model_.controls().isChecked(box);
    // whenChecked is 0 or 1, so the subtraction gives the opposite bit: MicMuteCheck writes MicOn
    // = 0 when checked and 1 when unchecked.
    model_.state().VoiceBlock.set(bit->bit, checked ? bit->whenChecked : 1U - bit->whenChecked);
    return committed(model_.CommitVoiceBlock());
}

HandlerResult ControlHandlers::OnMicModeSelected()
{
    PanelBusyGuard busy(model_.state().PanelBusy);
    if (!busy) return HandlerResult::Busy;
    const int s = model_.controls().selectedIndex(ControlId::MicModeList);
    if (s < 0 || s > 2) return HandlerResult::Refused;
    PanelState& state = model_.state();
    state.MicPassThrough = s == 2;
    // For entry 2 this also puts singing mode into the block, so the commit below carries both
    // WorkMode and MicMode.
    SetModeControlsEnabled(model_.controls(), state, !state.MicPassThrough, true);
    state.VoiceBlock.set(VoiceField::MicMode, static_cast<unsigned>(s));
    return committed(model_.CommitVoiceBlock());
}

}  // namespace pavona
