#pragma once

#include "core/Bytes.h"
#include "core/LanguageState.h"
#include "device/CommandTransport.h"
#include "device/EventPump.h"
#include "core/Controls.h"
#include "panel/DeviceCommands.h"
#include "panel/PanelState.h"
#include "settings/SettingsFiles.h"

#include <cstdint>

namespace pavona {

// The operations that carry the panel's parameters to the device and into the preset files.
// Holds references only; the main window owns every part. Runs on the UI thread; callers
// serialise through PanelBusy (none of these takes it). Pauses go through the EventPump.
class ParameterModel {
public:
    // After a voice block the device is not acknowledged: a short pause before going on.
    static constexpr int kCommitFailurePauseMs = 5;
    static constexpr int kRegisterFailurePauseMs = 5;
    static constexpr int kEffectTableFailurePauseMs = 10;
    // The effect processor needs this long to take in a new table.
    static constexpr int kEffectTableSettleMs = 50;

    ParameterModel(CommandTransport& transport, SettingsFiles& files, Controls& controls, PanelState& state,
                   const LanguageState& language, EventPump& pump);

    // Sends the panel's VoiceBlock (with the commit flag set, and kept set, and d0 = 0x00) and,
    // once the device acknowledged it, stores it as hex text in every selected preset file
    // (none in the English state). 0, or -1 after a 5 ms pause when not acknowledged; nothing is
    // stored then. The acknowledgement stays in replyRecord(); it carries the device's block as
    // the device now holds it, which becomes LastDeviceBlock, so the device's next state report
    // is told apart from what it already holds.
    [[nodiscard]] int CommitVoiceBlock();

    // Writes one device register. Every caller pauses 5 ms after an unacknowledged write and goes
    // on, so the pause is taken here, once; the result is only for callers that care.
    bool WriteDeviceRegister(DeviceRegister reg, std::uint8_t value);

    // Sends the EffectVolumeTable as the connection does: 10 ms more after a failure, then 50 ms
    // in any case.
    bool SendEffectVolumeTable();

    // Reads the device's block (request 0x41, sub-code 1; repeated until answered, the device
    // closed or removed). On success replyData() is the block.
    [[nodiscard]] bool ReadVoiceBlock();

    // Stores the EffectVolumeTable as hex text in every selected preset file.
    void StoreEffectVolumes();

    // Single sends without pauses and without storing, for the presets and the factory reset,
    // which have pauses of their own: a block exactly as given (B0 included) and a table.
    [[nodiscard]] bool sendVoiceBlockBytes(const BlockBytes& block);
    [[nodiscard]] bool sendEffectTableBytes(const BlockBytes& table);

    // The last reply the transport took in: [0] reply code, [1..8] d0..d7.
    [[nodiscard]] const ReplyRecord& replyRecord() const { return transport_.replyRecord(); }
    [[nodiscard]] BlockBytes replyData() const;
    // After a voice block: the effect volume the device keeps for the block's effect type (d6).
    [[nodiscard]] int acknowledgedEffectVolume() const;
    // After an acknowledged block that chose another effect type: the device brought out the
    // volume it keeps for that type. The panel's block takes it with the effect-volume box, so
    // the next commit carries the device's own volume and not the previous type's.
    void takeAcknowledgedEffectVolume();

    [[nodiscard]] PanelState& state() { return state_; }
    [[nodiscard]] Controls& controls() { return controls_; }
    [[nodiscard]] SettingsFiles& files() { return files_; }
    [[nodiscard]] const LanguageState& language() const { return language_; }
    [[nodiscard]] EventPump& pump() { return pump_; }
    [[nodiscard]] CommandTransport& transport() { return transport_; }

private:
    [[nodiscard]] bool send(std::uint8_t commandByte, const BlockBytes& data);

    CommandTransport& transport_;
    SettingsFiles& files_;
    Controls& controls_;
    PanelState& state_;
    const LanguageState& language_;
    EventPump& pump_;
};

}  // namespace pavona
