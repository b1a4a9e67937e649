/*
 * Turns a parameter block into what the panel shows. Blocks from the read-back, the presets and
 * the device's reports all go through ApplyDeviceBlock, which replaces the panel's VoiceBlock and
 * then either shows everything or compares the block with LastDeviceBlock. Both ways finish by
 * recording the block in LastDeviceBlock, the base for the next comparison. Reports that arrive
 * during a hold wait in a queue and later take the same path.
 */
#include "panel/PanelRefresh.h"

#include "panel/ControlHandlers.h"
#include "panel/Logging.h"
#include "panel/ModeControls.h"
#include "panel/NumericParameters.h"
#include "panel/ValueBox.h"

namespace pavona {

namespace {

// The device controls the read-back enables and a close disables.
constexpr ControlId kDeviceControls[] = {
    ControlId::MonitorVolumeEdit,   ControlId::MusicVolumeEdit,      ControlId::RecordVolumeEdit,
    ControlId::EffectTypeEdit,      ControlId::EffectVolumeEdit,     ControlId::DuckingThresholdEdit,
    ControlId::DuckingSpeedEdit,    ControlId::DuckingLevelEdit,     ControlId::MonitorVolumeSpin,
    ControlId::MusicVolumeSpin,     ControlId::RecordVolumeSpin,     ControlId::EffectTypeSpin,
    ControlId::EffectVolumeSpin,    ControlId::DuckingThresholdSpin, ControlId::DuckingSpeedSpin,
    ControlId::DuckingLevelSpin,    ControlId::MusicModeRadio,       ControlId::ChatModeRadio,
    ControlId::SingModeRadio,       ControlId::MonitorMuteCheck,     ControlId::MicMuteCheck,
    ControlId::MusicMuteCheck,      ControlId::RecordMuteCheck,      ControlId::DuckingOffCheck,
    ControlId::StereoMixCheck,      ControlId::MicModeList,          ControlId::Preset1Box,
    ControlId::Preset2Box,          ControlId::Preset3Box,           ControlId::Preset4Box,
    ControlId::FactoryResetButton,  ControlId::RecordButton,         ControlId::VoteButton,
    ControlId::CloudConfigButton,
};

// Order in which the full refresh fills the value boxes after the work mode.
constexpr VoiceField kValuesBeforeMode[] = {VoiceField::EffectType, VoiceField::DuckingSpeed,
                                            VoiceField::DuckingLevel, VoiceField::DuckingThreshold};
constexpr VoiceField kValuesAfterMode[] = {VoiceField::EffectVolume, VoiceField::RecordVolume,
                                           VoiceField::MonitorVolume, VoiceField::MusicVolume};
constexpr ControlId kCheckBoxes[] = {ControlId::DuckingOffCheck, ControlId::StereoMixCheck, ControlId::MicMuteCheck,
                                     ControlId::MonitorMuteCheck, ControlId::RecordMuteCheck,
                                     ControlId::MusicMuteCheck};

// A field without an entry in kNumericParameters is passed over. Values appear with their offset:
// a stored effect type of 0 is shown as 1.
void showField(Controls& controls, const VoiceBlock& block, VoiceField field)
{
    if (const NumericParameter* p = numericParameterOf(field)) showValue(controls, p->valueBox, block.shown(field));
}

void showCheckBox(Controls& controls, const VoiceBlock& block, ControlId box)
{
    // The table entry says which bit value means checked, so a box can stand for a cleared bit as
    // well as a set one.
    const auto bit = ControlHandlers::checkBoxBit(box);
    if (bit) controls.setChecked(box, block.get(bit->bit) == bit->whenChecked);
}

}  // namespace

bool PanelRefresh::ReadBackDeviceState()
{
    if (!model_.ReadVoiceBlock()) return false;
    BlockBytes data = model_.replyData();
    VoiceBlock block{data};
    // The effect volume shown and later committed is the panel's own for that effect.
    const int type = block.shown(VoiceField::EffectType);
    block.set(VoiceField::EffectVolume, static_cast<unsigned>(model_.state().EffectVolumeTable.GetEffectVolume(type)));
    data = block.bytes;
    model_.transport().setReportData(data);
    model_.state().LastDeviceBlock = data;
    // Needed because LastDeviceBlock now equals this block: an incremental refresh would find no
    // difference and leave the controls showing old values.
    model_.state().FullRefreshPending = true;
    // Has to come before the block is applied. With the microphone passing straight through, the
    // full refresh switches the mode controls off again, and enabling afterwards would undo that.
    EnableDeviceControls(true);
    ApplyDeviceBlock(data);
    return true;
}

void PanelRefresh::ApplyDeviceBlock(const BlockBytes& block)
{
    PanelState& state = model_.state();
    // The whole block is replaced first, since takeWorkMode may then write a different mode into
    // it.
    state.VoiceBlock.bytes = block;
    if (!state.FullRefreshPending) {
        (void)ApplyBlockChange(block);
        return;
    }
    // Good for one block only; the next report is compared with LastDeviceBlock again.
    state.FullRefreshPending = false;
    showInFull(VoiceBlock{block});
}

void PanelRefresh::takeWorkMode(unsigned mode)
{
    PanelState& state = model_.state();
    // With pass-through on, a block with mode 0 still gives CurrentMode 2 and puts 2 in the
    // panel's block. LastDeviceBlock is not touched here, so comparisons keep using the device's
    // own mode.
    if (state.MicPassThrough) mode = kSingingMode;
    state.CurrentMode = static_cast<std::int32_t>(mode);
    state.VoiceBlock.set(VoiceField::WorkMode, mode);
    ShowWorkMode(model_.controls(), static_cast<int>(mode));
}

void PanelRefresh::showInFull(const VoiceBlock& block)
{
    Controls& controls = model_.controls();
    PanelState& state = model_.state();
    const auto micMode = static_cast<int>(block.get(VoiceField::MicMode));
    // Set before the calls below, which depend on it.
    state.MicPassThrough = micMode == 2;
    controls.setSelectedIndex(ControlId::MicModeList, micMode);
    // With apply false this takes singing as the mode, so the block's own mode has to be taken
    // afterwards.
    SetModeControlsEnabled(controls, state, !state.MicPassThrough, false);
    for (VoiceField f : kValuesBeforeMode) showField(controls, block, f);
    // The device's own work mode stays in the block, so the next commit keeps it.
    if (!state.MicPassThrough) takeWorkMode(block.get(VoiceField::WorkMode));
    for (VoiceField f : kValuesAfterMode) showField(controls, block, f);
    for (ControlId box : kCheckBoxes) showCheckBox(controls, block, box);
    state.LastDeviceBlock = block.bytes;
}

int PanelRefresh::ApplyBlockChange(const BlockBytes& bytes)
{
    Controls& controls = model_.controls();
    PanelState& state = model_.state();
    // A copy of the old block; LastDeviceBlock itself is replaced only after the last comparison.
    const VoiceBlock last{state.LastDeviceBlock};
    const VoiceBlock next{bytes};
    const auto changed = [&](VoiceField f) { return last.get(f) != next.get(f); };
    bool visible = false;

    if (changed(VoiceField::MicMode)) {
        const auto micMode = static_cast<int>(next.get(VoiceField::MicMode));
        state.MicPassThrough = micMode == 2;
        controls.setSelectedIndex(ControlId::MicModeList, micMode);
        SetModeControlsEnabled(controls, state, !state.MicPassThrough, false);
        // Taken even when the mode field is unchanged. Leaving pass-through with mode 0 in both
        // blocks, the panel still shows singing, and only this call brings back the music radio.
        takeWorkMode(next.get(VoiceField::WorkMode));
        visible = true;
    } else if (changed(VoiceField::WorkMode)) {
        takeWorkMode(next.get(VoiceField::WorkMode));
        // In pass-through the radio stays on singing, so a new mode in the report alters nothing
        // on screen.
        visible = !state.MicPassThrough;
    } else if (state.MicPassThrough) {
        // The report's block has just become the panel's; with the microphone passing straight
        // through its mode is singing again, shown as such (a mode key may have moved it).
        takeWorkMode(kSingingMode);
    }
    for (const NumericParameter& p : kNumericParameters) {
        if (!changed(p.field)) continue;
        showField(controls, next, p.field);
        visible = true;
    }
    // Compares just the bit behind each box, so other bits in the same byte do not count as a
    // change.
    for (ControlId box : kCheckBoxes) {
        const auto bit = ControlHandlers::checkBoxBit(box);
        if (!bit || !changed(bit->bit)) continue;
        showCheckBox(controls, next, box);
        visible = true;
    }
    state.LastDeviceBlock = bytes;
    // A music volume going from 7 to 9 gives 0; a block equal to the last one gives -1.
    return visible ? 0 : -1;
}

void PanelRefresh::EnableDeviceControls(bool on)
{
    Controls& controls = model_.controls();
    // Includes the mode radios and the effect controls whatever the microphone mode, so a caller
    // that enables them must apply a block afterwards to get the pass-through state right.
    for (ControlId id : kDeviceControls) controls.setEnabled(id, on);
    // The help page stays reachable without a device.
    if (on) controls.setEnabled(ControlId::HelpButton, true);
}

void PanelRefresh::OnStateReport(const BlockBytes& block)
{
    if (holding_) {
        heldReports_.push_back(block);
        return;
    }
    ApplyDeviceBlock(block);
}

void PanelRefresh::holdStateReports()
{
    holding_ = true;
}

void PanelRefresh::releaseStateReports()
{
    // Cleared first, or the loop below would not run at all.
    holding_ = false;
    // The hold is tested again before each report: if applying one starts a new hold, the rest
    // stay queued for the next release.
    while (!heldReports_.empty() && !holding_) {
        const BlockBytes block = heldReports_.front();
        // Removed before it is applied, so a nested release cannot apply the same report twice.
        heldReports_.pop_front();
        ApplyDeviceBlock(block);
    }
}

}  // namespace pavona
