#include "panel/ControlHandlers.h"

#include "panel/ModeControls.h"
#include "panel/NumericParameters.h"
#include "panel/PanelBusyGuard.h"
#include "panel/ValueBox.h"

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
    if (p->field == VoiceField::EffectType) return stepEffectType(direction);
    return stepNumeric(*p, direction);
}

HandlerResult ControlHandlers::stepNumeric(const NumericParameter& p, int direction)
{
    Controls& controls = model_.controls();
    PanelState& state = model_.state();
    int v = readValueBox(controls, p.valueBox, p.minValue, p.maxValue);
    if ((direction > 0 && v >= p.maxValue) || (direction < 0 && v <= p.minValue)) return HandlerResult::Refused;
    v += direction > 0 ? 1 : -1;

    // Only this field changes in its byte, so putting the field back puts the byte back.
    const unsigned remembered = state.VoiceBlock.get(p.field);
    state.VoiceBlock.setShown(p.field, v);
    if (model_.CommitVoiceBlock() != 0) {
        state.VoiceBlock.set(p.field, remembered);
        return HandlerResult::NotAcknowledged;
    }
    showValue(controls, p.valueBox, v);
    if (p.field == VoiceField::EffectVolume) {
        // The volume belongs to the effect shown, and the preset keeps the whole table.
        const int type = leadingDecimal(controls.text(ControlId::EffectTypeEdit));
        if (type >= EffectVolumeTable::kFirstType && type <= EffectVolumeTable::kLastType)
            state.EffectVolumeTable.SetEffectVolume(type, v);
        model_.StoreEffectVolumes();
    }
    (void)model_.WriteDeviceRegister(p.reg, static_cast<std::uint8_t>(v));
    return HandlerResult::Done;
}

HandlerResult ControlHandlers::stepEffectType(int direction)
{
    Controls& controls = model_.controls();
    PanelState& state = model_.state();
    int v = readValueBox(controls, ControlId::EffectTypeEdit, 1, 16);
    if ((direction > 0 && v >= 16) || (direction < 0 && v <= 1)) return HandlerResult::Refused;
    v += direction > 0 ? 1 : -1;

    const unsigned remembered = state.VoiceBlock.get(VoiceField::EffectType);
    state.VoiceBlock.setShown(VoiceField::EffectType, v);
    const int result = model_.CommitVoiceBlock();
    model_.pump().sleep(kEffectTypeSettleMs);
    if (result != 0) {
        state.VoiceBlock.set(VoiceField::EffectType, remembered);
        return HandlerResult::NotAcknowledged;
    }
    showValue(controls, ControlId::EffectTypeEdit, v);
    // The device answers with the volume it keeps for the new effect; the panel's block and
    // table stay as they are until the user changes the volume.
    showValue(controls, ControlId::EffectVolumeEdit, model_.acknowledgedEffectVolume());
    (void)model_.WriteDeviceRegister(DeviceRegister::EffectType, static_cast<std::uint8_t>(v));
    return HandlerResult::Done;
}

HandlerResult ControlHandlers::OnWorkModeClicked(ControlId radio)
{
    PanelBusyGuard busy(model_.state().PanelBusy);
    if (!busy) return HandlerResult::Busy;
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
    SetModeControlsEnabled(model_.controls(), state, !state.MicPassThrough, true);
    state.VoiceBlock.set(VoiceField::MicMode, static_cast<unsigned>(s));
    return committed(model_.CommitVoiceBlock());
}

}  // namespace pavona
