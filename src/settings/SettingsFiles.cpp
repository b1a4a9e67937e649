/*
 * Ties preset numbers to their files and panel boxes, with "CurrentConfig" in the main settings
 * file naming the active preset. InitConfigFiles lays down the files at start-up,
 * LoadCurrentConfig then repairs that number and the effect table where needed, and
 * SavePresetRecord reads the number again from disk to pick its target. The boxes, not the stored
 * number, choose the targets of writeToSelectedPresets.
 */
#include "settings/SettingsFiles.h"

#include "core/ControlId.h"
#include "settings/AtomicFile.h"
#include "settings/DecimalText.h"
#include "settings/FactoryValues.h"
#include "settings/HexBlockText.h"
#include "settings/Profile.h"
#include "settings/SettingsFolder.h"
#include "settings/SettingsKeys.h"

#include <optional>

namespace pavona {

namespace {

[[nodiscard]] bool isPresetNumber(int preset) { return preset >= 1 && preset <= kPresetCount; }

// Check with isPresetNumber first: presets 1 to 4 give 0 to 3, but 0 would wrap to a huge index.
[[nodiscard]] std::size_t presetIndex(int preset) { return static_cast<std::size_t>(preset - 1); }

// "CurrentConfig" as the connect logic reads it: exactly one of "1" to "4", else 0.
[[nodiscard]] int exactPresetNumber(std::string_view text)
{
    // Stricter than leadingDecimal, which SavePresetRecord uses: "2x" and "02" are 0 here but 2
    // there.
    if (text.size() == 1 && text[0] >= '1' && text[0] <= '4') return text[0] - '0';
    return 0;
}

}  // namespace

SettingsFiles::SettingsFiles(std::filesystem::path settingsFolder, std::filesystem::path programFolder)
    : settingsFolder_(std::move(settingsFolder)), programFolder_(std::move(programFolder))
{
}

std::filesystem::path SettingsFiles::settingIniPath() const { return settingsFolder_ / kSettingIniName; }

std::filesystem::path SettingsFiles::presetFilePath(int preset) const
{
    if (!isPresetNumber(preset)) return {};
    return settingsFolder_ / kPresetFileNames[presetIndex(preset)];
}

std::filesystem::path SettingsFiles::updateIniPath() const { return programFolder_ / kUpdateIniName; }

std::filesystem::path SettingsFiles::versionNoIniPath() const { return programFolder_ / kVersionNoIniName; }

void SettingsFiles::InitConfigFiles(Controls& controls)
{
    // A folder that cannot be created shows up as writes that fail quietly, like any other.
    (void)ensureSettingsFolder(settingsFolder_);

    // This comes before the presets because the copies at the end take this file as their source.
    if (!fileExists(settingIniPath())) {
        writeProfileString(settingIniPath(), kSettingSection, kCurrentConfigKey, "1");
        controls.setChecked(kPresetBoxes[0], true);
    }
    // An existing preset 1 means the presets were set up before; missing ones are created later
    // by the first write that names them.
    if (fileExists(presetFilePath(1))) return;

    writeProfileString(presetFilePath(1), kSettingSection, kVoiceBlockKey, toHexBlockText(kFirstStartVoiceBlock));
    writeProfileString(presetFilePath(1), kMoshiSection, kVoiceYingKey, "1");

    // Preset 2 stands for the rest: when it exists, none of presets 2 to 4 is copied, even if a
    // later one is missing.
    if (fileExists(presetFilePath(2))) return;
    // The copies take over everything in the main file, "CurrentConfig" included. After a first
    // start that is all they hold, so they have no voice block or effect table yet.
    for (int preset = 2; preset <= kPresetCount; ++preset) copyFile(settingIniPath(), presetFilePath(preset));
}

BlockBytes SettingsFiles::LoadCurrentConfig(Controls& controls)
{
    int preset = exactPresetNumber(readProfileString(settingIniPath(), kSettingSection, kCurrentConfigKey));
    if (preset == 0) {
        preset = 1;
        // Stored at once so that a later SavePresetRecord finds a valid number instead of
        // returning -1.
        writeProfileString(settingIniPath(), kSettingSection, kCurrentConfigKey, "1");
    }
    controls.setChecked(kPresetBoxes[presetIndex(preset)], true);

    // Only the length decides: 15 characters lead to the default, while 16 characters that are not
    // hex digits are accepted and give zero bytes.
    if (const std::optional<BlockBytes> table = fromHexBlockText(readPresetString(preset, kEffectTableKey)))
        return *table;

    // One bad table in the active preset resets the table of every preset, valid ones included.
    // Preset files that are missing get created by these writes.
    for (int p = 1; p <= kPresetCount; ++p)
        writeProfileString(presetFilePath(p), kSettingSection, kEffectTableKey, kDefaultEffectVolumeText);
    // Holds the same bytes as the text just written (C8, 69, AC and so on), so the next load
    // returns an equal table.
    return kFactoryEffectVolumeTable;
}

int SettingsFiles::SavePresetRecord(std::string_view voiceText, std::string_view effectText)
{
    // A missing or empty entry gives 0 and so -1 below.
    const int preset = leadingDecimal(readProfileString(settingIniPath(), kSettingSection, kCurrentConfigKey));
    if (!isPresetNumber(preset)) return -1;
    // Texts that would break the file's lines are refused by the writer; the rest goes in as given.
    writeProfileString(presetFilePath(preset), kSettingSection, kVoiceBlockKey, voiceText);
    writeProfileString(presetFilePath(preset), kSettingSection, kEffectTableKey, effectText);
    // 0 says only that the preset number was valid; the results of the two writes are not passed
    // on.
    return 0;
}

std::vector<int> SettingsFiles::selectedPresets(const Controls& controls) const
{
    std::vector<int> presets;
    for (int preset = 1; preset <= kPresetCount; ++preset)
        if (controls.isChecked(kPresetBoxes[presetIndex(preset)])) presets.push_back(preset);
    return presets;
}

std::vector<std::filesystem::path> SettingsFiles::selectedPresetFiles(const Controls& controls) const
{
    std::vector<std::filesystem::path> files;
    for (const int preset : selectedPresets(controls)) files.push_back(presetFilePath(preset));
    return files;
}

void SettingsFiles::writeToSelectedPresets(const Controls& controls, std::string_view key,
                                           std::string_view value) const
{
    // Each file is read and replaced on its own, so a failure in one does not stop the others.
    for (const std::filesystem::path& file : selectedPresetFiles(controls))
        writeProfileString(file, kSettingSection, key, value);
}

std::string SettingsFiles::readPresetString(int preset, std::string_view key) const
{
    if (!isPresetNumber(preset)) return {};
    return readProfileString(presetFilePath(preset), kSettingSection, key);
}

void SettingsFiles::writeCurrentConfig(int preset) const
{
    // Keeps out numbers that LoadCurrentConfig would reset to 1.
    if (!isPresetNumber(preset)) return;
    writeProfileString(settingIniPath(), kSettingSection, kCurrentConfigKey, std::to_string(preset));
}

void SettingsFiles::writeVersionNo() const
{
    writeProfileString(versionNoIniPath(), kVersionNoSection, kVersionNoKey, kVersionText);
}

int SettingsFiles::removeLeftoverTemporaryFiles() const
{
    // Bare file names, since the folder is passed separately; the hand-off files in the program
    // folder are not covered.
    std::vector<std::string> names{std::string(kSettingIniName)};
    for (const std::string_view name : kPresetFileNames) names.emplace_back(name);
    // The qualification is needed: this member hides the free function of the same name.
    return pavona::removeLeftoverTemporaryFiles(settingsFolder_, names);
}

}  // namespace pavona
