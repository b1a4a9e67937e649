#include "panel/Presets.h"

#include "core/ControlId.h"
#include "panel/PanelBusyGuard.h"
#include "panel/PanelRefresh.h"
#include "panel/ValueBox.h"
#include "settings/FactoryValues.h"
#include "settings/HexBlockText.h"
#include "settings/SettingsKeys.h"

#include <algorithm>
#include <cstring>

namespace pavona {

std::optional<std::string> Presets::recordText(const PresetRecord& record, std::size_t offset)
{
    const auto* first = record.data() + offset;
    const auto* last = first + kPresetRecordFieldSize;
    const auto* end = std::find(first, last, std::uint8_t{0});
    if (end == last) return std::nullopt;
    return std::string(first, end);
}

void Presets::sendTable(const BlockBytes& table)
{
    PanelState& state = model_.state();
    state.EffectVolumeTable.setBytes(table);
    if (model_.sendEffectTableBytes(table))
        followDeviceEffectVolume();
    else
        model_.pump().sleep(kFailurePauseMs);
    model_.pump().sleep(kSettleMs);
}

void Presets::followDeviceEffectVolume()
{
    PanelState& state = model_.state();
    // A device that takes a table brings out the new table's volume for the effect it runs.
    const int volume = state.EffectVolumeTable.GetEffectVolume(state.VoiceBlock.shown(VoiceField::EffectType));
    state.VoiceBlock.set(VoiceField::EffectVolume, static_cast<unsigned>(volume));
    VoiceBlock last{state.LastDeviceBlock};
    last.set(VoiceField::EffectVolume, static_cast<unsigned>(volume));
    state.LastDeviceBlock = last.bytes;
    showValue(model_.controls(), ControlId::EffectVolumeEdit, volume);
}

void Presets::applyAndSendBlock(BlockBytes block)
{
    PanelState& state = model_.state();
    // Sent and shown with the volume the panel's table keeps for the block's effect.
    VoiceBlock voice{block};
    voice.set(VoiceField::EffectVolume,
              static_cast<unsigned>(state.EffectVolumeTable.GetEffectVolume(voice.shown(VoiceField::EffectType))));
    block = voice.bytes;
    state.LastDeviceBlock = block;
    state.FullRefreshPending = true;
    refresh_.ApplyDeviceBlock(block);
    if (!model_.sendVoiceBlockBytes(block)) model_.pump().sleep(kFailurePauseMs);
    model_.pump().sleep(kSettleMs);
}

HandlerResult Presets::ApplyPreset(int preset)
{
    if (preset < 1 || preset > kPresetCount) return HandlerResult::Refused;
    PanelBusyGuard busy(model_.state().PanelBusy);
    if (!busy) return HandlerResult::Busy;
    Controls& controls = model_.controls();
    for (int n = 1; n <= kPresetCount; ++n) controls.setChecked(kPresetBoxes[n - 1], n == preset);

    const auto table = fromHexBlockText(model_.files().readPresetString(preset, kEffectTableKey));
    if (!table) return HandlerResult::Refused;
    sendTable(*table);
    const auto block = fromHexBlockText(model_.files().readPresetString(preset, kVoiceBlockKey));
    if (!block) return HandlerResult::Refused;
    applyAndSendBlock(*block);
    busy.release();
    model_.files().writeCurrentConfig(preset);
    return HandlerResult::Done;
}

int Presets::OnPresetRecord(const PresetRecord& record)
{
    PanelBusyGuard busy(model_.state().PanelBusy);
    if (!busy) return -1;
    const auto effectText = recordText(record, kPresetRecordEffectOffset);
    const auto table = effectText ? fromHexBlockText(*effectText) : std::nullopt;
    if (!table) return -1;
    sendTable(*table);
    const auto voiceText = recordText(record, kPresetRecordVoiceOffset);
    const auto block = voiceText ? fromHexBlockText(*voiceText) : std::nullopt;
    if (!block) return -1;
    applyAndSendBlock(*block);
    busy.release();
    // The texts go to the file as they stand: the voice text keeps its own effect volume.
    (void)model_.files().SavePresetRecord(*voiceText, *effectText);
    return 0;
}

HandlerResult Presets::OnFactoryReset()
{
    PanelBusyGuard busy(model_.state().PanelBusy);
    if (!busy) return HandlerResult::Busy;
    PanelState& state = model_.state();
    EventPump& pump = model_.pump();
    // The table is taken only once the device has it.
    if (model_.sendEffectTableBytes(kFactoryEffectVolumeTable)) {
        state.EffectVolumeTable.setBytes(kFactoryEffectVolumeTable);
        pump.sleep(kFactoryTableSettleMs);
    } else {
        pump.sleep(kFailurePauseMs);
    }
    const bool blockAcknowledged = model_.sendVoiceBlockBytes(kFactoryVoiceBlockSent);
    // The acknowledgement carries the device's block as it ends up: a device that ran another
    // effect than the factory one brings out its table's volume for effect 1 in place of 13.
    const BlockBytes shown = blockAcknowledged ? model_.replyData() : kFactoryVoiceBlockSaved;
    if (!blockAcknowledged) pump.sleep(kFailurePauseMs);
    pump.sleep(kSettleMs);

    state.LastDeviceBlock = shown;
    state.FullRefreshPending = true;
    refresh_.ApplyDeviceBlock(shown);
    // Saved in every language state, unlike a commit.
    model_.files().writeToSelectedPresets(model_.controls(), kVoiceBlockKey, toHexBlockText(kFactoryVoiceBlockSaved));
    return blockAcknowledged ? HandlerResult::Done : HandlerResult::NotAcknowledged;
}

}  // namespace pavona
