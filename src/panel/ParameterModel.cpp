/*
 * Builds device commands from the panel's state, sends them through the transport and takes the
 * device's answers back into that state. Writes share one send routine, which reports only whether
 * the device acknowledged; the operations around it add the pauses, the preset storage and the
 * update of LastDeviceBlock. Answers are read from the transport's last reply, so they must be
 * used before another command replaces it.
 */
#include "panel/ParameterModel.h"

#include "panel/Logging.h"
#include "panel/ValueBox.h"
#include "settings/HexBlockText.h"
#include "settings/SettingsKeys.h"

namespace pavona {

ParameterModel::ParameterModel(CommandTransport& transport, SettingsFiles& files, Controls& controls,
                               PanelState& state, const LanguageState& language, EventPump& pump)
    : transport_(transport), files_(files), controls_(controls), state_(state), language_(language), pump_(pump)
{
}

bool ParameterModel::send(std::uint8_t commandByte, const BlockBytes& data)
{
    DeviceCommand record = makeCommand(commandByte, data);
    const bool acknowledged = transport_.SendCommandJY(command::number(commandByte), record);
    if (!acknowledged) qCDebug(lcPanel, "command 0x%02x not acknowledged", commandByte);
    return acknowledged;
}

int ParameterModel::CommitVoiceBlock()
{
    // Set in the panel's own block and before the copy is made, so the flag stays set even when
    // the send fails.
    state_.VoiceBlock.set(VoiceField::CommitFlag, 1);
    const BlockBytes data = command::voiceBlockData(state_.VoiceBlock.bytes);
    if (!send(command::kVoiceBlock, data)) {
        pump_.sleep(kCommitFailurePauseMs);
        return -1;
    }
    // Taken from the reply and not from the data sent, because the device may answer with another
    // effect volume than it was given.
    state_.LastDeviceBlock = replyData();
    // The English build of the panel keeps its presets as they are.
    if (language_.isEnglish()) return 0;
    // Stores the bytes that were sent, so a volume the device changed in its reply does not reach
    // the files here.
    files_.writeToSelectedPresets(controls_, kVoiceBlockKey, toHexBlockText(data));
    return 0;
}

bool ParameterModel::WriteDeviceRegister(DeviceRegister reg, std::uint8_t value)
{
    const bool acknowledged = send(command::kRegisterWrite, command::registerWriteData(toByte(reg), value));
    if (!acknowledged) pump_.sleep(kRegisterFailurePauseMs);
    return acknowledged;
}

bool ParameterModel::SendEffectVolumeTable()
{
    const bool acknowledged = sendEffectTableBytes(state_.EffectVolumeTable.bytes());
    if (!acknowledged) pump_.sleep(kEffectTableFailurePauseMs);
    // Adds to the failure pause: 50 ms after an acknowledged table, 10 + 50 = 60 ms otherwise.
    pump_.sleep(kEffectTableSettleMs);
    return acknowledged;
}

bool ParameterModel::ReadVoiceBlock()
{
    DeviceCommand record = makeCommand(command::kReadRequest, command::readVoiceBlockData());
    return transport_.RecvCommandJY(command::kReadVoiceBlockSubCode, record);
}

void ParameterModel::StoreEffectVolumes()
{
    files_.writeToSelectedPresets(controls_, kEffectTableKey, toHexBlockText(state_.EffectVolumeTable.bytes()));
}

bool ParameterModel::sendVoiceBlockBytes(const BlockBytes& block) { return send(command::kVoiceBlock, block); }

bool ParameterModel::sendEffectTableBytes(const BlockBytes& table)
{
    return send(command::kEffectVolumeTable, table);
}

BlockBytes ParameterModel::replyData() const
{
    const ReplyRecord& reply = transport_.replyRecord();
    BlockBytes data{};
    // Skips the reply code at index 0: d0 comes from reply[1] and d7 from reply[8].
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = reply[i + 1];
    return data;
}

int ParameterModel::acknowledgedEffectVolume() const
{
    // The reply's data has the layout of a voice block, so the block's own field description finds
    // the volume, 0 to 15.
    return static_cast<int>(voiceFieldLayout(VoiceField::EffectVolume).bits.get(replyData()));
}

void ParameterModel::takeAcknowledgedEffectVolume()
{
    const int volume = acknowledgedEffectVolume();
    // Only this field is taken from the reply; the rest of the panel's block stays as it is. The
    // volume has no offset, so the same number serves the block and the box.
    state_.VoiceBlock.set(VoiceField::EffectVolume, static_cast<unsigned>(volume));
    showValue(controls_, ControlId::EffectVolumeEdit, volume);
}

}  // namespace pavona
