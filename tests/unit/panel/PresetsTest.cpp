/*
 * Checks what a click on a preset box, a click on factory reset and an incoming preset record do
 * to the writes sent to the device, the panel's state, the controls and the ini files. Every test
 * starts from a panel that has read a known block and table back, sets up files or device replies,
 * triggers the action and compares what it left behind. An apply sends the effect volume table
 * first and the voice block second. For a preset or a record, the block's own effect volume gives
 * way to the one the table keeps for its effect type.
 */
#include "unit/panel/PanelLogicRig.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pavona {
namespace {

using test::joined;
using test::kDeviceBlock;
using test::kDeviceTable;
using test::kPanelTable;
using test::PanelLogicRig;
using test::Sent;
using test::tableSent;
using test::voiceSent;
using Outcome = Panel::Outcome;

// One nibble per effect type, low nibble first: type 1 has the 8 of 0xC8, type 2 the C, type 6 the
// A of 0xAC. A preset whose block selects type 1 therefore goes out with volume 8.
const BlockBytes kFactoryTable = {0xC8, 0x69, 0xAC, 0xCE, 0xCD, 0x8A, 0x67, 0xBA};

class PresetsTest : public testing::Test {
protected:
    void SetUp() override { rig.readBack(kDeviceBlock, kDeviceTable, kPanelTable); }

    // What a first start and the connection do to the files: setting.ini and preset 1 created,
    // presets 2-4 copies of setting.ini, then the active preset's table loaded (and, missing,
    // the default written into all four) and sent.
    void firstStart()
    {
        rig.files.InitConfigFiles(rig.controls);
        rig.state.EffectVolumeTable.setBytes(rig.files.LoadCurrentConfig(rig.controls));
        // ASSERT_TRUE returns from this helper only; after a failure here the calling test still
        // goes on.
        ASSERT_TRUE(rig.model.SendEffectVolumeTable());
        rig.clearSent();
    }

    // Writes the ini file directly, past the panel, so nothing is sent and no box moves before the
    // click under test.
    void writePreset(int preset, const char* table, const char* voice)
    {
        writeProfileString(rig.files.presetFilePath(preset), "setting", "settingToXiaoguo", table);
        writeProfileString(rig.files.presetFilePath(preset), "setting", "settingToVoice", voice);
    }

    PanelLogicRig rig;
};

TEST_F(PresetsTest, PresetFromAFirstStartCopyOfSettingIni)
{
    firstStart();
    ASSERT_TRUE(rig.seen("preset-1").checked);
    ASSERT_EQ(rig.currentConfig(), "1");
    const auto before = rig.seenAll();

    // The click gets as far as the table and stops there. The box stays pushed in all the same,
    // while CurrentConfig still names preset 1.
    EXPECT_EQ(rig.click("preset-2"), Outcome::Refused);
    for (const char* box : {"preset-1", "preset-2", "preset-3", "preset-4"})
        EXPECT_EQ(rig.seen(box).checked, std::string(box) == "preset-2") << box;
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{tableSent(kFactoryTable)})) << "table sent, block not";
    EXPECT_EQ(rig.currentConfig(), "1");
    EXPECT_EQ(rig.seen("monitor-volume"), before.at("monitor-volume"));
    EXPECT_FALSE(rig.state.PanelBusy.load());
}

TEST_F(PresetsTest, FullPreset)
{
    rig.pushIn(1);
    // Effect type 6 with volume 12 in the block; the table keeps 5 for type 6.
    writePreset(3, "c88f3a76175fdbc5", "0fe4af5b1e71b50f");
    const std::vector<int> ok = rig.answeredExchange();
    // Empties the pause log, so that the list compared below holds the click's pauses alone.
    rig.pump.clearSleeps();

    EXPECT_EQ(rig.click("preset-3"), Outcome::Done);
    // Two answered exchanges, table then block, each followed by a pause of 60.
    EXPECT_EQ(rig.pump.sleeps(), joined({ok, {60}, ok, {60}}));
    // Byte 6 is 0x2C in the file: the high nibble with the ducking threshold stays 2, the low
    // nibble goes from 12 to the table's 5, giving 0x25.
    const BlockBytes sentBlock = {0x0F, 0x0F, 0x4F, 0x15, 0xBC, 0x2C, 0x25, 0x3E};
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{tableSent({0xC8, 0x69, 0x5C, 0xCE, 0xCD, 0x8A, 0x67, 0xBA}),
                                             voiceSent(sentBlock)}))
        << "B0 as the file has it, the table's volume for the effect";
    EXPECT_EQ(rig.state.EffectVolumeTable.bytes(), (BlockBytes{0xC8, 0x69, 0x5C, 0xCE, 0xCD, 0x8A, 0x67, 0xBA}));
    EXPECT_EQ(rig.state.LastDeviceBlock, sentBlock);
    EXPECT_EQ(rig.state.VoiceBlock.bytes, sentBlock);
    EXPECT_EQ(rig.currentConfig(), "3");
    EXPECT_EQ(rig.presetValue(3, "settingToVoice"), "0fe4af5b1e71b50f") << "the file keeps its own volume";
    for (const char* box : {"preset-1", "preset-2", "preset-3", "preset-4"})
        EXPECT_EQ(rig.seen(box).checked, std::string(box) == "preset-3") << box;

    // Decoded from the block as sent: 0xBC gives monitor volume 12, 0x2C record volume 12 and
    // ducking speed 2 + 1 = 3, 0x25 effect volume 5 and threshold 2 + 1 = 3, 0x3E music volume 14
    // and level 3 + 1 = 4. The low nibble of 0x15 gives effect type 5 + 1 = 6.
    const std::map<std::string, std::string> texts = {
        {"monitor-volume", "12"}, {"music-volume", "14"},     {"record-volume", "12"}, {"effect-type", "6"},
        {"effect-volume", "5"},   {"ducking-threshold", "3"}, {"ducking-speed", "3"},  {"ducking-level", "4"},
    };
    for (const auto& [name, text] : texts) EXPECT_EQ(rig.seen(name).text, text) << name;
    EXPECT_EQ(rig.seen("mic-mode").selected, 1);
    // The box is the inverse of the enable bit: the top bit of byte 1, 0x0F, is clear, so ducking
    // is off. The mute boxes below are inverses too, of the top bits of bytes 3, 5, 4 and 7; of
    // these only 0xBC has its bit set, so the monitor is not muted.
    EXPECT_TRUE(rig.seen("ducking-off").checked);
    EXPECT_FALSE(rig.seen("stereo-mix").checked);
    EXPECT_TRUE(rig.seen("mic-mute").checked);
    EXPECT_TRUE(rig.seen("record-mute").checked);
    EXPECT_FALSE(rig.seen("monitor-mute").checked);
    EXPECT_TRUE(rig.seen("music-mute").checked);
    // Bits 4 to 6 of 0xBC hold 3, one past the singing mode's 2.
    for (const char* radio : {"music-mode", "chat-mode", "singing-mode"})
        EXPECT_FALSE(rig.seen(radio).checked) << "work mode 3 has no radio";
    EXPECT_FALSE(rig.state.PanelBusy.load());
}

TEST_F(PresetsTest, ClickOnThePushedInBoxAppliesItAgain)
{
    writePreset(4, "c869accecd8a67ba", "0000808084bd2dfd");
    ASSERT_EQ(rig.click("preset-4"), Outcome::Done);
    // Puts the device back to its first state, so that the second click has something to change;
    // otherwise byte 4 would already be 0x84 and the check on it would prove nothing.
    rig.device.model().setState(FirmwareState{kDeviceBlock, kDeviceTable});
    rig.clearSent();

    EXPECT_EQ(rig.click("preset-4"), Outcome::Done);
    EXPECT_TRUE(rig.seen("preset-4").checked);
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{tableSent(kFactoryTable),
                                             voiceSent({0x00, 0x00, 0x80, 0x80, 0x84, 0xBD, 0x28, 0xFD})}));
    EXPECT_EQ(rig.device.model().block()[4], 0x84);
    EXPECT_EQ(rig.seen("monitor-volume").text, "4");
}

TEST_F(PresetsTest, PresetWhileAnExchangeRunsOnlyToggles)
{
    writePreset(3, "c869accecd8a67ba", "0000808084bd2dfd");
    Outcome inner = Outcome::Done;
    // Clicks the preset from inside the step's own exchange, while the step still holds the panel
    // busy.
    rig.at(0, [&] { inner = rig.click("preset-3"); });
    ASSERT_EQ(rig.step("monitor-volume", +1), Outcome::Done);
    EXPECT_EQ(inner, Outcome::Busy);
    EXPECT_TRUE(rig.seen("preset-3").checked) << "the box toggled itself";
    // Both writes belong to the step, its block and its register; the preset adds none and does
    // not become the current one.
    EXPECT_EQ(rig.sent().size(), 2U);
    EXPECT_EQ(rig.currentConfig(), "");
}

TEST_F(PresetsTest, FactoryResetWithoutAcknowledgement)
{
    rig.pushIn(2);
    rig.state.EffectVolumeTable.setBytes(kDeviceTable);  // anything but the factory table
    const std::vector<int> silent = rig.unansweredExchange();
    rig.pump.clearSleeps();
    // With no replies scripted, the device stays silent for the table and for the block.
    rig.device.scriptReplies({});
    EXPECT_EQ(rig.click("factory-reset"), Outcome::NotAcknowledged);
    // Silence after the table does not stop the reset, the block is still sent. A silent exchange
    // is followed by a pause of 10; the closing 60 comes with or without an answer.
    EXPECT_EQ(rig.pump.sleeps(), joined({silent, {10}, silent, {10, 60}}));
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{tableSent(kFactoryTable),
                                             voiceSent({0x80, 0x00, 0x80, 0x80, 0xAD, 0xBD, 0x2D, 0xFD})}));
    EXPECT_EQ(rig.state.EffectVolumeTable.bytes(), kDeviceTable) << "taken only once acknowledged";
    // Unlike the table, the block is taken without an acknowledgement. The panel and the file hold
    // B0 as 0x00, although 0x80 was sent.
    EXPECT_EQ(rig.state.LastDeviceBlock, (BlockBytes{0x00, 0x00, 0x80, 0x80, 0xAD, 0xBD, 0x2D, 0xFD}));
    EXPECT_EQ(rig.presetValue(2, "settingToVoice"), "00008080adbd2dfd");
    // The pushed-in box picks the file to save to, and no setting.ini is created on the way.
    EXPECT_EQ(test::fileNames(rig.folder.path()), (std::set<std::string>{"UserConfig_2.ini"}));

    // The first three members are text, checked and selected. The effect volume is the block's own
    // 13, since no answer from the device brought another.
    const std::map<std::string, test::Seen> shown = {
        {"monitor-volume", {"13", false, -1, true}}, {"music-volume", {"13", false, -1, true}},
        {"record-volume", {"13", false, -1, true}},  {"effect-type", {"1", false, -1, true}},
        {"effect-volume", {"13", false, -1, true}},  {"ducking-threshold", {"3", false, -1, true}},
        {"ducking-speed", {"4", false, -1, true}},   {"ducking-level", {"8", false, -1, true}},
        {"music-mode", {"", false, -1, true}},       {"chat-mode", {"", false, -1, true}},
        {"singing-mode", {"", true, -1, true}},      {"monitor-mute", {"", false, -1, true}},
        {"mic-mute", {"", false, -1, true}},         {"music-mute", {"", false, -1, true}},
        {"record-mute", {"", false, -1, true}},      {"ducking-off", {"", true, -1, true}},
        {"stereo-mix", {"", true, -1, true}},        {"mic-mode", {"", false, 0, true}},
    };
    for (const auto& [name, seen] : shown) EXPECT_EQ(rig.seen(name), seen) << name;
    EXPECT_FALSE(rig.state.PanelBusy.load());
}

TEST_F(PresetsTest, FactoryResetAcknowledgedTakesTheTable)
{
    rig.pushIn(1);
    rig.state.EffectVolumeTable.setBytes(kDeviceTable);
    const std::vector<int> ok = rig.answeredExchange();
    rig.pump.clearSleeps();
    EXPECT_EQ(rig.click("factory-reset"), Outcome::Done);
    // After an acknowledged table the pause is 50, where the silent case has 10.
    EXPECT_EQ(rig.pump.sleeps(), joined({ok, {50}, ok, {60}}));
    EXPECT_EQ(rig.state.EffectVolumeTable.bytes(), kFactoryTable);
    EXPECT_EQ(rig.presetValue(1, "settingToXiaoguo"), "") << "the table goes into no file";
    // The device ran effect 3: the factory block's effect 1 brings out its table's volume for
    // effect 1, 8, in place of the block's 13, and the panel shows what the device holds.
    EXPECT_EQ(rig.seen("effect-volume").text, "8");
    EXPECT_EQ(rig.device.model().block(), (BlockBytes{0x80, 0x00, 0x80, 0x80, 0xAD, 0xBD, 0x28, 0xFD}));
    EXPECT_EQ(rig.state.LastDeviceBlock, rig.device.model().block());
    EXPECT_EQ(rig.presetValue(1, "settingToVoice"), "00008080adbd2dfd") << "the file takes the factory block";
}

TEST_F(PresetsTest, FactoryResetSavesInTheEnglishStateToo)
{
    rig.language = LanguageState::of(Language::English);
    rig.pushIn(3);
    rig.device.scriptReplies({});
    (void)rig.click("factory-reset");
    EXPECT_EQ(rig.presetValue(3, "settingToVoice"), "00008080adbd2dfd");
}

PresetRecord recordOf(const char* voice, const char* effect)
{
    // Starts zeroed, which matters below: the texts are copied without their terminators, and the
    // zeroes behind them end each field.
    PresetRecord record{};
    std::fill(record.begin(), record.begin() + 104, std::uint8_t{0x5A});  // not ours to read
    // The voice field runs from 104 to 123, so 16 digits and a terminator fit before the effect
    // field at 124.
    std::memcpy(record.data() + 104, voice, std::strlen(voice));
    std::memcpy(record.data() + 124, effect, std::strlen(effect));
    return record;
}

TEST_F(PresetsTest, PresetRecordWithA15CharacterVoiceText)
{
    writeProfileString(rig.files.settingIniPath(), "setting", "CurrentConfig", "2");
    // A table other than the record's, so that the check below can tell that the record's was
    // taken.
    rig.state.EffectVolumeTable.setBytes(kDeviceTable);
    const auto files = rig.folderContents();
    // 15 digits are one short of the 8 bytes of a block. The table has gone out and been taken by
    // the time the voice text is turned down, so the -1 does not mean that nothing happened.
    EXPECT_EQ(rig.panel.presets().OnPresetRecord(recordOf("0f0f4f15bc2c2c3", "C81EDD92D3C7C094")), -1);
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{tableSent(kFactoryTable)}));
    EXPECT_EQ(rig.state.EffectVolumeTable.bytes(), kFactoryTable);
    EXPECT_EQ(rig.folderContents(), files);
    EXPECT_EQ(rig.seen("monitor-volume").text, "7") << "the panel is untouched";
    EXPECT_FALSE(rig.state.PanelBusy.load());
}

TEST_F(PresetsTest, PresetRecordAppliedAndSaved)
{
    writeProfileString(rig.files.settingIniPath(), "setting", "CurrentConfig", "2");
    // Box 4 is pushed in while CurrentConfig says 2, to tell which of the two chooses the file.
    // For a record it is CurrentConfig; for a factory reset it is the box.
    rig.pushIn(4);
    EXPECT_EQ(rig.panel.presets().OnPresetRecord(recordOf("0fe4af5b1e71b50f", "c88f3a76175fdbc5")), 0);
    EXPECT_EQ(rig.sent().at(1), voiceSent({0x0F, 0x0F, 0x4F, 0x15, 0xBC, 0x2C, 0x25, 0x3E}));
    // The saved text keeps byte 6 as 2c, though 0x25 was sent.
    EXPECT_EQ(rig.presetValue(2, "settingToVoice"), "0fe4af5b1e71b50f") << "the text as it stands";
    EXPECT_EQ(rig.presetValue(2, "settingToXiaoguo"), "c88f3a76175fdbc5");
    EXPECT_EQ(rig.presetValue(4, "settingToVoice"), "") << "the pushed-in box does not decide";
    EXPECT_EQ(rig.currentConfig(), "2");
    EXPECT_TRUE(rig.seen("preset-4").checked);
}

TEST_F(PresetsTest, PresetRecordWithCurrentConfig7)
{
    // No preset has the number 7, so there is no file to save to; the record is still applied and
    // still returns 0.
    writeProfileString(rig.files.settingIniPath(), "setting", "CurrentConfig", "7");
    const auto files = rig.folderContents();
    EXPECT_EQ(rig.panel.presets().OnPresetRecord(recordOf("0000808084bd2dfd", "C81EDD92D3C7C094")), 0);
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{tableSent(kFactoryTable),
                                             voiceSent({0x00, 0x00, 0x80, 0x80, 0x84, 0xBD, 0x28, 0xFD})}));
    EXPECT_EQ(rig.seen("monitor-volume").text, "4");
    EXPECT_EQ(rig.folderContents(), files);
}

TEST_F(PresetsTest, PresetRecordFieldWithoutATerminatorIsInvalid)
{
    PresetRecord record = recordOf("0000808084bd2dfd", "C81EDD92D3C7C094");
    // Overwrites the zeroes up to the end of the record, so the effect text never ends. Unlike the
    // short voice text, this is turned down before even the table is sent.
    std::fill(record.begin() + 124, record.end(), std::uint8_t{'0'});
    EXPECT_EQ(rig.panel.presets().OnPresetRecord(record), -1);
    EXPECT_TRUE(rig.sent().empty());
}

}  // namespace
}  // namespace pavona
