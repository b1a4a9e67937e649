#pragma once

#include <cstdint>

namespace pavona {

// Identifiers of the controls of the panel's dialog template. Companion programs and the
// settings files know nothing of them; they are kept so that every part of the panel speaks of
// a control by the same number.
enum class ControlId : std::int32_t {
    DefaultButton = 1,  // "SEND B", template default button; Enter does nothing
    MonitorMuteCheck = 302,

    LogList = 1002,
    OpenDeviceButton = 1022,
    CloseDeviceButton = 1023,
    VendorIdEdit = 1049,
    ProductIdEdit = 1050,
    WriteDeviceNameButton = 1073,

    MonitorVolumeSpin = 1086,
    MusicVolumeSpin = 1087,
    RecordVolumeSpin = 1090,
    EffectTypeSpin = 1092,
    EffectVolumeSpin = 1093,
    DuckingThresholdSpin = 1095,
    DuckingSpeedSpin = 1096,
    DuckingLevelSpin = 1097,
    StereoMixCheck = 1098,
    HelpButton = 1101,

    MonitorVolumeEdit = 1102,
    MusicVolumeEdit = 1103,
    RecordVolumeEdit = 1104,
    EffectTypeEdit = 1105,
    EffectVolumeEdit = 1107,
    DuckingThresholdEdit = 1108,
    DuckingSpeedEdit = 1109,
    DuckingLevelEdit = 1110,

    SendRawButton = 1111,
    RawCommandEdit = 1112,
    Get4102Button = 1113,
    MusicModeRadio = 1114,
    SingModeRadio = 1116,
    ChatModeRadio = 1117,

    MonitorVolumeLabel = 1121,
    MusicVolumeLabel = 1122,
    RecordVolumeLabel = 1123,
    EffectTypeLabel = 1124,
    EffectVolumeLabel = 1125,
    DuckingThresholdLabel = 1127,
    DuckingSpeedLabel = 1128,
    DuckingLevelLabel = 1129,

    WorkModeGroup = 1130,
    HardwareOnlyGroup = 1131,
    MicMuteCheck = 1132,
    MusicMuteCheck = 1133,
    RecordMuteCheck = 1134,
    WebPanel = 1135,
    DuckingOffCheck = 1137,

    PresetGroup = 1141,
    Preset1Box = 1145,
    Preset2Box = 1147,
    Preset3Box = 1148,
    Preset4Box = 1149,
    FactoryResetButton = 1150,

    TargetLanguageLabel = 1178,
    SalesRegionLabel = 1180,
    RecordButton = 1185,
    VoteButton = 1186,
    SingContestButton = 1187,
    CloudConfigButton = 1194,
    MicModeList = 1196,

    // Template statics without an identifier of their own get ids from here on, so the window
    // can still address them (captions "VID:", "PID:" and the column labels "00".."09").
    StaticBase = 0x7000,
};

[[nodiscard]] constexpr std::int32_t toInt(ControlId id) { return static_cast<std::int32_t>(id); }

// Preset boxes in preset order 1..4.
inline constexpr ControlId kPresetBoxes[4] = {ControlId::Preset1Box, ControlId::Preset2Box,
                                              ControlId::Preset3Box, ControlId::Preset4Box};

}  // namespace pavona
