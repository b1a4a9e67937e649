#pragma once

#include "core/Bytes.h"
#include "panel/HandlerResult.h"
#include "panel/ParameterModel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace pavona {

class PanelRefresh;

// The record another part of the program hands over to be applied and saved as the active
// preset: 104 bytes this program does not read, then the voice and the effect text, each a
// hex block text ended by a zero byte inside its 20-byte field.
inline constexpr std::size_t kPresetRecordSize = 144;
inline constexpr std::size_t kPresetRecordVoiceOffset = 104;
inline constexpr std::size_t kPresetRecordEffectOffset = 124;
inline constexpr std::size_t kPresetRecordFieldSize = 20;
using PresetRecord = std::array<std::uint8_t, kPresetRecordSize>;

// Presets 1 to 4, the factory reset and the preset record. Each runs inside PanelBusy.
class Presets {
public:
    // Pause after a command the device did not acknowledge, and the time the device needs to
    // take in a table or a block before the next command.
    static constexpr int kFailurePauseMs = 10;
    static constexpr int kSettleMs = 60;
    static constexpr int kFactoryTableSettleMs = 50;

    Presets(ParameterModel& model, PanelRefresh& refresh) : model_(model), refresh_(refresh) {}

    // A click on preset box n (1..4), which has already toggled itself. Makes n the only box
    // pushed in, sends the preset's table and block, shows the block and records n as the
    // active preset; an invalid file stops it where the first invalid value is (Refused).
    HandlerResult ApplyPreset(int preset);
    // Sends and shows the factory values and saves the factory block in the selected presets.
    HandlerResult OnFactoryReset();
    // 0 when the record was applied in full (and handed to the active preset's file), else -1.
    int OnPresetRecord(const PresetRecord& record);

    // The text of one of the record's fields; nothing without a zero byte inside the field.
    [[nodiscard]] static std::optional<std::string> recordText(const PresetRecord& record, std::size_t offset);

private:
    // Makes the table the panel's and sends it; once the device has taken it, the panel's block
    // and the effect-volume box follow the volume the device now runs.
    void sendTable(const BlockBytes& table);
    void followDeviceEffectVolume();
    // Takes the block into the panel in full and sends it as it is, B0 included.
    void applyAndSendBlock(BlockBytes block);

    ParameterModel& model_;
    PanelRefresh& refresh_;
};

}  // namespace pavona
