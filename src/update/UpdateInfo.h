#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pavona {

class SettingsFiles;

// Keys of the hand-off file the separate updater reads ("Update.ini" in the program folder).
inline constexpr std::string_view kUpdateSection = "setting";
inline constexpr std::string_view kMainExeNameKey = "mainexename";
inline constexpr std::string_view kModelIdKey = "modelid";
// Model identifier of this control panel for the updater.
inline constexpr std::string_view kModelId = "8";

// The executable's file name cut before its last "."; a name without "." gives empty text,
// which is what the updater has always been handed for such a name.
[[nodiscard]] std::string mainExeName(const std::filesystem::path& executablePath);

// Writes "setting" / "mainexename" and "setting" / "modelid" into the program folder's
// "Update.ini". Runs at every start, before the device layer is loaded. A program folder that
// cannot be written (an installed package) fails quietly, as every write there does.
void WriteUpdateInfo(const SettingsFiles& files, const std::filesystem::path& executablePath);
// The same for the running program's own executable (QCoreApplication::applicationFilePath()).
void WriteUpdateInfo(const SettingsFiles& files);

}  // namespace pavona
