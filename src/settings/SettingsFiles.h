#pragma once

#include "core/Bytes.h"
#include "core/Controls.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pavona {

// The settings files and the operations on them. "setting.ini" and the four preset files live in
// the settings folder (the program folder of an installed program is read-only, and presets that
// cannot be saved would be lost); the updater's hand-off files live in the program folder.
// Nothing is cached: every read goes to the file, every save writes at once. File failures are
// quiet by design: a failed write leaves the previous file.
class SettingsFiles {
public:
    SettingsFiles(std::filesystem::path settingsFolder, std::filesystem::path programFolder);

    [[nodiscard]] const std::filesystem::path& settingsFolder() const { return settingsFolder_; }
    [[nodiscard]] const std::filesystem::path& programFolder() const { return programFolder_; }
    [[nodiscard]] std::filesystem::path settingIniPath() const;            // SettingIniPath
    [[nodiscard]] std::filesystem::path presetFilePath(int preset) const;  // preset 1..4
    [[nodiscard]] std::filesystem::path updateIniPath() const;
    [[nodiscard]] std::filesystem::path versionNoIniPath() const;

    // Creates the settings folder and the missing settings files at start-up; pushes in preset
    // box 1 when "setting.ini" had to be created.
    void InitConfigFiles(Controls& controls);
    // Pushes in the active preset's box (the others are left as they are) and returns that
    // preset's effect volume table; a missing or malformed table is replaced by the default,
    // which then goes into all four preset files.
    [[nodiscard]] BlockBytes LoadCurrentConfig(Controls& controls);
    // Writes the two texts unchanged into the preset "CurrentConfig" names: 0, or -1 when that
    // is not 1 to 4 (nothing is written then).
    [[nodiscard]] int SavePresetRecord(std::string_view voiceText, std::string_view effectText);

    // Presets 1..4 whose box is pushed in, in preset order.
    [[nodiscard]] std::vector<int> selectedPresets(const Controls& controls) const;
    [[nodiscard]] std::vector<std::filesystem::path> selectedPresetFiles(const Controls& controls) const;
    // Writes "setting" / key = value into every selected preset file, none when no box is pushed in.
    void writeToSelectedPresets(const Controls& controls, std::string_view key, std::string_view value) const;

    // "setting" / key of a preset file (1..4); empty for another preset number.
    [[nodiscard]] std::string readPresetString(int preset, std::string_view key) const;
    // Records preset 1..4 as the active one.
    void writeCurrentConfig(int preset) const;
    // "version_no" / "no" = "1.01" into the program folder's hand-off file.
    void writeVersionNo() const;
    // Removes what writes killed half-way left of "setting.ini" and the preset files in the
    // settings folder; only while holding the single-instance lock. Returns how many went.
    int removeLeftoverTemporaryFiles() const;

private:
    std::filesystem::path settingsFolder_;
    std::filesystem::path programFolder_;
};

}  // namespace pavona
