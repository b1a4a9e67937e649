/*
 * Takes SettingsFiles through its life on disk: the files made on a first start, the choice of the
 * active preset from CurrentConfig, and the loading or restoring of that preset's table. Where a
 * test uses both, InitConfigFiles runs before LoadCurrentConfig, and FakeControls records which
 * preset boxes the calls push in. Several tests compare a snapshot of the whole settings folder
 * before and after a call, so a write to the wrong file is noticed as well as a wrong value.
 */
#include "settings/DecimalText.h"
#include "settings/FactoryValues.h"
#include "settings/Profile.h"
#include "settings/SettingsFiles.h"
#include "support/FakeControls.h"
#include "unit/settings/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>

namespace pavona {
namespace {

using test::FakeControls;
using test::fileNames;
using test::modeOf;
using test::readFile;
using test::TempFolder;
using test::writeFile;

const std::set<std::string> kAllSettingsFiles = {"setting.ini", "UserConfig_1.ini", "UserConfig_2.ini",
                                                 "UserConfig_3.ini", "UserConfig_4.ini"};

// A settings folder that does not exist yet, as on the very first start, and a program folder.
class SettingsFilesTest : public testing::Test {
protected:
    TempFolder root;
    std::filesystem::path settingsFolder = root / "config";
    std::filesystem::path programFolder = root / "program";
    // The declaration order matters: root must exist before the two paths, and both paths before
    // files, which is built from them.
    SettingsFiles files{settingsFolder, programFolder};
    FakeControls controls;

    // Only the program folder is made here. Tests that do not want the first-start state call
    // makeSettingsFolder themselves.
    void SetUp() override { std::filesystem::create_directory(programFolder); }

    void makeSettingsFolder() { std::filesystem::create_directory(settingsFolder); }

    [[nodiscard]] std::filesystem::path preset(int n) const { return files.presetFilePath(n); }

    // Maps each file name to its content, so comparing two snapshots reveals files that were
    // added, removed or changed.
    [[nodiscard]] std::map<std::string, std::string> snapshot() const
    {
        std::map<std::string, std::string> contents;
        for (const std::string& name : fileNames(settingsFolder)) contents[name] = readFile(settingsFolder / name);
        return contents;
    }

    // The order is that of kPresetBoxes, so index 0 stands for preset 1.
    [[nodiscard]] std::vector<bool> boxes() const
    {
        std::vector<bool> pushed;
        for (const ControlId box : kPresetBoxes) pushed.push_back(controls.isChecked(box));
        return pushed;
    }

    void writeCurrentConfig(std::string_view text)
    {
        // A failing ASSERT leaves only this helper and not the test that called it, so the test
        // would go on with the old CurrentConfig.
        ASSERT_TRUE(writeProfileString(files.settingIniPath(), "setting", "CurrentConfig", text));
    }
};

TEST_F(SettingsFilesTest, PathsAndNames)
{
    EXPECT_EQ(files.settingIniPath(), settingsFolder / "setting.ini");
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(preset(n), settingsFolder / ("UserConfig_" + std::to_string(n) + ".ini"));
    // Preset numbers run from 1 to 4; a number outside that range gives an empty path instead of a
    // made-up file name.
    EXPECT_EQ(preset(0), std::filesystem::path());
    EXPECT_EQ(preset(5), std::filesystem::path());
    EXPECT_EQ(files.updateIniPath(), programFolder / "Update.ini");
    EXPECT_EQ(files.versionNoIniPath(), programFolder / "version_no.ini");
}

TEST_F(SettingsFilesTest, FirstStartInAnEmptyFolder)
{
    files.InitConfigFiles(controls);

    EXPECT_EQ(modeOf(settingsFolder), 0700U);
    EXPECT_EQ(fileNames(settingsFolder), kAllSettingsFiles);
    const std::string setting = readFile(files.settingIniPath());
    EXPECT_EQ(setting, "[setting]\nCurrentConfig=1\n");
    EXPECT_EQ(readFile(preset(1)), "[setting]\nsettingToVoice=0f0f4f15bc2c2c3e\n[moshi]\nsettingToVoiceYing=1\n");
    // Presets 2 to 4 start as copies of setting.ini, so they carry a CurrentConfig line of their
    // own. Preset 1 is written separately and does not.
    for (int n = 2; n <= 4; ++n) EXPECT_EQ(readFile(preset(n)), setting) << n;
    for (const std::string& name : kAllSettingsFiles) EXPECT_EQ(modeOf(settingsFolder / name), 0600U) << name;
    EXPECT_EQ(boxes(), (std::vector<bool>{true, false, false, false}));
    EXPECT_TRUE(fileNames(programFolder).empty());
}

TEST_F(SettingsFilesTest, SecondStartChangesNothing)
{
    files.InitConfigFiles(controls);
    const auto before = snapshot();
    // The first call already pushed in box 1 on controls, so only a new object can show that the
    // second call leaves the boxes alone.
    FakeControls fresh;
    files.InitConfigFiles(fresh);
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(fresh.isChecked(kPresetBoxes[0]));
}

// Preset 1 being there is enough to stop the copying, even though presets 2 to 4 are all missing.
// The boxes stay untouched as well, since setting.ini did not have to be made.
TEST_F(SettingsFilesTest, PresetOnePresentAndTwoMissingCreatesNothing)
{
    makeSettingsFolder();
    writeFile(files.settingIniPath(), "[setting]\nCurrentConfig=3\n");
    writeFile(preset(1), "[setting]\nsettingToVoice=0011223344556677\n");
    const auto before = snapshot();
    files.InitConfigFiles(controls);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(boxes(), (std::vector<bool>{false, false, false, false}));
}

TEST_F(SettingsFilesTest, SettingIniMissingButPresetsPresent)
{
    makeSettingsFolder();
    for (int n = 1; n <= 4; ++n) writeFile(preset(n), "[setting]\nsettingToVoice=000000000000000" + std::to_string(n) + "\n");
    // Taken before the call, so that setting.ini is the one difference allowed and the four
    // presets must keep their content.
    auto expected = snapshot();
    files.InitConfigFiles(controls);
    expected["setting.ini"] = "[setting]\nCurrentConfig=1\n";
    EXPECT_EQ(snapshot(), expected);
    EXPECT_EQ(boxes(), (std::vector<bool>{true, false, false, false}));
}

// Preset 1 is made again, but because preset 2 exists nothing is copied, and presets 3 and 4
// remain missing.
TEST_F(SettingsFilesTest, PresetOneMissingButTwoPresentCopiesNothing)
{
    makeSettingsFolder();
    writeFile(files.settingIniPath(), "[setting]\nCurrentConfig=2\n");
    writeFile(preset(2), "[setting]\nsettingToVoice=0000000000000002\n");
    files.InitConfigFiles(controls);
    EXPECT_EQ(fileNames(settingsFolder), (std::set<std::string>{"setting.ini", "UserConfig_1.ini", "UserConfig_2.ini"}));
    EXPECT_EQ(readFile(preset(1)), "[setting]\nsettingToVoice=0f0f4f15bc2c2c3e\n[moshi]\nsettingToVoiceYing=1\n");
    EXPECT_EQ(readFile(preset(2)), "[setting]\nsettingToVoice=0000000000000002\n");
}

// With presets 1 and 2 both missing the copying goes ahead, and it overwrites a preset 3 that held
// data. The extra [CtrlName] section shows that setting.ini is copied whole and not just its
// CurrentConfig.
TEST_F(SettingsFilesTest, CopiesReplaceExistingPresetsThreeAndFour)
{
    makeSettingsFolder();
    writeFile(files.settingIniPath(), "[setting]\nCurrentConfig=1\n[CtrlName]\nButtonNetSet=Cloud\n");
    writeFile(preset(3), "[setting]\nsettingToVoice=0000000000000003\n");
    files.InitConfigFiles(controls);
    for (int n = 2; n <= 4; ++n) EXPECT_EQ(readFile(preset(n)), readFile(files.settingIniPath())) << n;
}

struct CurrentConfigCase {
    const char* text;
    int loadedPreset;  // the box LoadCurrentConfig pushes in
    bool rewritten;    // "1" written back
    int savedPreset;   // where SavePresetRecord writes; 0: refused
};

// GoogleTest finds this through the argument's namespace, so it has to stay in the same one as the
// struct. Without it a failure would print the raw bytes of the row.
void PrintTo(const CurrentConfigCase& c, std::ostream* os) { *os << "CurrentConfig \"" << c.text << '"'; }

// The two calls read the same text by different rules. LoadCurrentConfig accepts exactly "1" to
// "4" and otherwise loads preset 1 and writes "1" back, while SavePresetRecord goes by the leading
// number and refuses one outside 1 to 4. So "3abc" loads preset 1 but saves to preset 3, and "5"
// loads preset 1 but saves nowhere.
const CurrentConfigCase kCurrentConfigCases[] = {
    {"1", 1, false, 1},   {"2", 2, false, 2},   {"3", 3, false, 3},  {"4", 4, false, 4},
    {"01", 1, true, 1},   {"5", 1, true, 0},    {"0", 1, true, 0},   {"", 1, true, 0},
    {"3abc", 1, true, 3}, {"-2", 1, true, 0},   {"x", 1, true, 0},   {"+4", 1, true, 4},
};

class CurrentConfigRules : public SettingsFilesTest, public testing::WithParamInterface<CurrentConfigCase> {
protected:
    void SetUp() override
    {
        // The base version is hidden by this override and has to be called, or the program folder
        // would be missing.
        SettingsFilesTest::SetUp();
        makeSettingsFolder();
        writeCurrentConfig(GetParam().text);
        // The first byte of each table is the preset's number: preset 3 gets 0323456789abcdef, so
        // table[0] is 3 and table[7] is 0xEF. That is how the load test knows which file was read.
        for (int n = 1; n <= 4; ++n)
            writeFile(preset(n), "[setting]\nsettingToXiaoguo=0" + std::to_string(n) + "23456789abcdef\n");
    }
};

TEST_P(CurrentConfigRules, LoadCurrentConfig)
{
    const CurrentConfigCase& c = GetParam();
    controls.setChecked(kPresetBoxes[3], true);  // another box pushed in stays pushed in
    const BlockBytes table = files.LoadCurrentConfig(controls);

    EXPECT_EQ(table[0], c.loadedPreset) << "the table of preset " << c.loadedPreset;
    EXPECT_EQ(table[7], 0xEF);
    std::vector<bool> expectedBoxes{false, false, false, true};
    expectedBoxes[static_cast<std::size_t>(c.loadedPreset - 1)] = true;
    EXPECT_EQ(boxes(), expectedBoxes);
    EXPECT_EQ(readProfileString(files.settingIniPath(), "setting", "CurrentConfig"), c.rewritten ? "1" : c.text);
}

TEST_P(CurrentConfigRules, SavePresetRecord)
{
    const CurrentConfigCase& c = GetParam();
    const auto before = snapshot();
    const int result = files.SavePresetRecord("voice text as given", "effect");

    auto expected = before;
    if (c.savedPreset != 0) {
        EXPECT_EQ(result, 0);
        const std::string name = "UserConfig_" + std::to_string(c.savedPreset) + ".ini";
        // The existing settingToXiaoguo line is replaced where it stands and settingToVoice is
        // added after it. Both texts are stored as given, without a check that they are hex.
        expected[name] = "[setting]\nsettingToXiaoguo=effect\nsettingToVoice=voice text as given\n";
    } else {
        EXPECT_EQ(result, -1);
    }
    // The snapshot includes setting.ini, so this also shows that saving, unlike loading, does not
    // correct an odd CurrentConfig.
    EXPECT_EQ(snapshot(), expected);
}

// Texts such as "" or "-2" cannot serve as test names, so the row's index is used.
INSTANTIATE_TEST_SUITE_P(Table, CurrentConfigRules, testing::ValuesIn(kCurrentConfigCases),
                         [](const auto& row) { return "CurrentConfig_" + std::to_string(row.index); });

TEST_F(SettingsFilesTest, ValidActiveTableIsLoadedAndNothingWritten)
{
    files.InitConfigFiles(controls);
    writeCurrentConfig("3");
    // 16 characters make 8 bytes, and a blank as the first digit of a pair counts as 0: " c"
    // becomes 0x0C. Such a table is still usable, so the default must not replace it.
    ASSERT_TRUE(writeProfileString(preset(3), "setting", "settingToXiaoguo", "C869ACCE c8A67BA"));
    const auto before = snapshot();
    EXPECT_EQ(files.LoadCurrentConfig(controls), (BlockBytes{0xC8, 0x69, 0xAC, 0xCE, 0x0C, 0x8A, 0x67, 0xBA}));
    EXPECT_EQ(snapshot(), before);
}

// The active preset (2) holds no usable table: the default goes into all four files, over the
// valid tables the other presets held.
class DefaultTable : public SettingsFilesTest, public testing::WithParamInterface<std::optional<std::string>> {};

TEST_P(DefaultTable, WrittenToAllFourFiles)
{
    makeSettingsFolder();
    writeCurrentConfig("2");
    for (int n = 1; n <= 4; ++n)
        writeFile(preset(n), "[setting]\nsettingToVoice=0000000000000000\nsettingToXiaoguo=1111111111111111\n; end\n");
    // nullopt means that the key is absent, which is a different case from the row where it is
    // present but empty.
    if (GetParam())
        ASSERT_TRUE(writeProfileString(preset(2), "setting", "settingToXiaoguo", *GetParam()));
    else
        writeFile(preset(2), "[setting]\nsettingToVoice=0000000000000000\n; end\n");

    EXPECT_EQ(files.LoadCurrentConfig(controls), kFactoryEffectVolumeTable);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(readProfileString(preset(n), "setting", "settingToXiaoguo"), "C869ACCECD8A67BA") << n;
        EXPECT_EQ(readProfileString(preset(n), "setting", "settingToVoice"), "0000000000000000") << n;
    }
    // The comment line and the voice entry are still there, so the default was edited into the
    // file and did not replace its content.
    EXPECT_EQ(readFile(preset(1)), "[setting]\nsettingToVoice=0000000000000000\nsettingToXiaoguo=C869ACCECD8A67BA\n; end\n");
    // Restoring the default does not change the active preset: box 2 is pushed in, not box 1.
    EXPECT_EQ(boxes(), (std::vector<bool>{false, true, false, false}));
}

// No key at all, 15 digits, 17 digits and an empty value: a table must have exactly 16 characters
// to be used.
INSTANTIATE_TEST_SUITE_P(Table, DefaultTable,
                         testing::Values(std::nullopt, std::optional<std::string>("C869ACCECD8A67B"),
                                         std::optional<std::string>("C869ACCECD8A67BA0"),
                                         std::optional<std::string>("")));

// No preset file exists here, so writing the default has to create all four, each holding nothing
// but the table.
TEST_F(SettingsFilesTest, DefaultTableCreatesMissingPresetFiles)
{
    makeSettingsFolder();
    writeCurrentConfig("1");
    EXPECT_EQ(files.LoadCurrentConfig(controls), kFactoryEffectVolumeTable);
    EXPECT_EQ(fileNames(settingsFolder), kAllSettingsFiles);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(readFile(preset(n)), "[setting]\nsettingToXiaoguo=C869ACCECD8A67BA\n");
}

TEST_F(SettingsFilesTest, FirstConnectionAfterFirstStart)
{
    files.InitConfigFiles(controls);
    EXPECT_EQ(files.LoadCurrentConfig(controls), kFactoryEffectVolumeTable);
    EXPECT_EQ(readFile(preset(1)),
              "[setting]\nsettingToVoice=0f0f4f15bc2c2c3e\nsettingToXiaoguo=C869ACCECD8A67BA\n[moshi]\nsettingToVoiceYing=1\n");
    // CurrentConfig is still in preset 2 because that file began as a copy of setting.ini, and
    // adding the table keeps what was there.
    EXPECT_EQ(readFile(preset(2)), "[setting]\nCurrentConfig=1\nsettingToXiaoguo=C869ACCECD8A67BA\n");
}

TEST_F(SettingsFilesTest, SelectedPresetFiles)
{
    makeSettingsFolder();
    EXPECT_TRUE(files.selectedPresets(controls).empty());
    files.writeToSelectedPresets(controls, "settingToVoice", "00aa");
    EXPECT_TRUE(fileNames(settingsFolder).empty());

    // Box 3 is set before box 2, yet the result is {2, 3}: presets come in the order of their
    // numbers, not in the order they were pushed in.
    controls.setChecked(kPresetBoxes[2], true);
    controls.setChecked(kPresetBoxes[1], true);
    EXPECT_EQ(files.selectedPresets(controls), (std::vector<int>{2, 3}));
    EXPECT_EQ(files.selectedPresetFiles(controls), (std::vector<std::filesystem::path>{preset(2), preset(3)}));
    files.writeToSelectedPresets(controls, "settingToVoice", "00aa");
    EXPECT_EQ(fileNames(settingsFolder), (std::set<std::string>{"UserConfig_2.ini", "UserConfig_3.ini"}));
    EXPECT_EQ(readFile(preset(2)), "[setting]\nsettingToVoice=00aa\n");
    EXPECT_EQ(readFile(preset(3)), "[setting]\nsettingToVoice=00aa\n");
}

TEST_F(SettingsFilesTest, PresetHelpers)
{
    makeSettingsFolder();
    files.writeCurrentConfig(3);
    // 7 is no preset number, so this call is ignored and the 3 written before it stays.
    files.writeCurrentConfig(7);
    EXPECT_EQ(readFile(files.settingIniPath()), "[setting]\nCurrentConfig=3\n");
    writeFile(preset(4), "[SETTING]\nsettingToVoice = abc \n");
    EXPECT_EQ(files.readPresetString(4, "settingtovoice"), "abc");
    EXPECT_EQ(files.readPresetString(5, "settingToVoice"), "");
}

TEST_F(SettingsFilesTest, VersionNoGoesIntoTheProgramFolder)
{
    files.writeVersionNo();
    EXPECT_EQ(readFile(programFolder / "version_no.ini"), "[version_no]\nno=1.01\n");
    // Writing the version must not create the settings folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(settingsFolder));
}

// Leading blanks are skipped, then a sign may follow directly before the digits, and reading stops
// at the first other character: "12 3" gives 12 and "- 2" gives 0. Text without digits also gives
// 0, which is no valid preset number. Values too large for an int stop at INT_MAX or INT_MIN and
// do not wrap around.
TEST(DecimalText, LeadingDigits)
{
    const std::pair<std::string_view, int> cases[] = {
        {"1", 1},   {"01", 1},     {"5", 5},   {"", 0},       {"abc", 0},          {"3abc", 3},
        {" 7", 7},  {"+4", 4},     {"-2", -2}, {"- 2", 0},    {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN}, {"12 3", 12},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(leadingDecimal(text), value) << text;
}

}  // namespace
}  // namespace pavona
