#pragma once

#include <string_view>

namespace pavona {

// File names inside the settings folder.
inline constexpr std::string_view kSettingIniName = "setting.ini";
inline constexpr std::string_view kPresetFileNames[4] = {"UserConfig_1.ini", "UserConfig_2.ini",
                                                         "UserConfig_3.ini", "UserConfig_4.ini"};
// Hand-off files for the updater, inside the program folder.
inline constexpr std::string_view kUpdateIniName = "Update.ini";
inline constexpr std::string_view kVersionNoIniName = "version_no.ini";

inline constexpr std::string_view kSettingSection = "setting";
inline constexpr std::string_view kCurrentConfigKey = "CurrentConfig";  // active preset, "1".."4"
inline constexpr std::string_view kVoiceBlockKey = "settingToVoice";     // hex block text
inline constexpr std::string_view kEffectTableKey = "settingToXiaoguo";  // hex block text
// Marker written once into preset 1's file; nothing reads it.
inline constexpr std::string_view kMoshiSection = "moshi";
inline constexpr std::string_view kVoiceYingKey = "settingToVoiceYing";
// Caption of the network-settings button, supplied with the installation.
inline constexpr std::string_view kCtrlNameSection = "CtrlName";
inline constexpr std::string_view kButtonNetSetKey = "ButtonNetSet";
// The user's choice of English captions for the English state ("1" on; off when absent).
inline constexpr std::string_view kLanguageSection = "language";
inline constexpr std::string_view kEnglishCaptionsKey = "englishCaptions";

inline constexpr std::string_view kVersionNoSection = "version_no";
inline constexpr std::string_view kVersionNoKey = "no";
inline constexpr std::string_view kVersionText = "1.01";

inline constexpr int kPresetCount = 4;

}  // namespace pavona
