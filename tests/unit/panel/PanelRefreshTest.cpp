/*
 * Checks how the panel takes in the device's eight-byte settings block: a full read-back that
 * fills the controls, and later changes that are compared with the last block and shown field by
 * field. The change tests start with rig.readBack, because ApplyBlockChange works on the
 * difference from state.LastDeviceBlock, which the read-back sets. A change then either goes
 * straight to ApplyBlockChange or travels as a device report through the fake device and the event
 * pump. The results are read from the fake controls, from LastDeviceBlock and VoiceBlock in the
 * shared state, and from what the next user step sends.
 */
#include "unit/panel/PanelLogicRig.h"

#include <gtest/gtest.h>

namespace pavona {
namespace {

using test::kDeviceBlock;
using test::kDeviceTable;
using test::kPanelTable;
using test::kReadBlock;
using test::PanelLogicRig;
using test::Seen;
using test::Sent;
using test::voiceSent;
using test::withByte;
using Outcome = Panel::Outcome;

// GoogleTest builds a new fixture object for each test, so device, controls and panel state start
// afresh and no test depends on the one before.
class PanelRefreshTest : public testing::Test {
protected:
    PanelLogicRig rig;
};

// The device's block says effect type 5 with volume 9; the panel's table keeps 12 for effect 5.
TEST_F(PanelRefreshTest, ReadBackShowsThePanelsEffectVolume)
{
    // Byte 3 is 0x84, whose low nibble 4 is shown one higher as effect type 5. Byte 6 is 0x29,
    // with volume 9 in the low nibble; the read-back puts 12 there, giving 0x2C, and leaves the
    // ducking threshold in the high nibble alone.
    rig.readBack({0x00, 0x00, 0x80, 0x84, 0xAD, 0xBD, 0x29, 0xFD}, kDeviceTable, kPanelTable);
    EXPECT_EQ(rig.controls.text(ControlId::EffectTypeEdit), "5");
    EXPECT_EQ(rig.controls.text(ControlId::EffectVolumeEdit), "12");
    EXPECT_EQ(rig.state.LastDeviceBlock[6] & 0x0F, 12);
    EXPECT_EQ(rig.state.LastDeviceBlock, (BlockBytes{0x00, 0x00, 0x80, 0x84, 0xAD, 0xBD, 0x2C, 0xFD}));
    // The corrected block has to reach the working block and the transport's report data too. If
    // one of them kept 0x29, code reading it later would work with volume 9 while the screen shows
    // 12.
    EXPECT_EQ(rig.state.VoiceBlock.bytes, rig.state.LastDeviceBlock);
    EXPECT_EQ(rig.transport.reportData(), rig.state.LastDeviceBlock);
    EXPECT_FALSE(rig.state.FullRefreshPending);
    for (const auto& [name, seen] : rig.seenAll()) EXPECT_TRUE(seen.enabled) << name;
}

TEST_F(PanelRefreshTest, ReadBackShowsEveryValue)
{
    rig.readBack(kDeviceBlock, kDeviceTable, kPanelTable);
    // The effect type and the ducking values are stored one below what is shown, so ducking speed
    // 4 is a stored 3. Volumes are shown as stored.
    const std::map<std::string, std::string> texts = {
        {"monitor-volume", "7"},    {"music-volume", "9"},      {"record-volume", "3"},
        {"effect-type", "3"},       {"effect-volume", "9"},     {"ducking-threshold", "6"},
        {"ducking-speed", "4"},     {"ducking-level", "5"},
    };
    for (const auto& [name, text] : texts) EXPECT_EQ(rig.seen(name).text, text) << name;
    const std::map<std::string, bool> checks = {
        {"music-mode", false}, {"chat-mode", false},  {"singing-mode", true}, {"monitor-mute", false},
        {"mic-mute", false},   {"music-mute", false}, {"record-mute", false}, {"ducking-off", false},
        {"stereo-mix", true},
    };
    for (const auto& [name, checked] : checks) EXPECT_EQ(rig.seen(name).checked, checked) << name;
    EXPECT_EQ(rig.seen("mic-mode").selected, 0);
}

TEST_F(PanelRefreshTest, FailedReadBackLeavesTheControlsDisabled)
{
    // Switched off first, so that a read-back which enabled the controls in spite of its failure
    // would be noticed.
    rig.panel.refresh().EnableDeviceControls(false);
    rig.link.DeviceOpen = false;
    EXPECT_FALSE(rig.panel.refresh().ReadBackDeviceState());
    for (const auto& [name, seen] : rig.seenAll()) EXPECT_FALSE(seen.enabled) << name;
    EXPECT_EQ(rig.state.LastDeviceBlock, BlockBytes{});
}

// The device's work mode stays the panel's: the next change keeps the device in music.
TEST_F(PanelRefreshTest, FullRefreshInMusicModeKeepsMusic)
{
    // 0x87 holds work mode 0, music, in bits 4 and 5 and keeps monitor volume 7 in the low nibble.
    rig.readBack(withByte(kDeviceBlock, 4, 0x87), kDeviceTable, kPanelTable);
    EXPECT_TRUE(rig.seen("music-mode").checked);
    EXPECT_FALSE(rig.seen("chat-mode").checked);
    EXPECT_FALSE(rig.seen("singing-mode").checked);
    EXPECT_EQ(rig.state.CurrentMode, 0);
    EXPECT_EQ(rig.state.VoiceBlock.get(VoiceField::WorkMode), 0U);

    ASSERT_EQ(rig.step("music-volume", -1), Outcome::Done);
    const std::vector<Sent> sent = rig.sent();
    ASSERT_FALSE(sent.empty());
    // A step sends the whole block, not just its own field. The music volume goes from 9 to 8, so
    // byte 7 ends in 8, and byte 4 is still 0x87. Had the refresh not taken the mode in, this send
    // would switch the device out of music.
    EXPECT_EQ(sent[0], voiceSent({0x00, 0x85, 0xDF, 0xC2, 0x87, 0xB3, 0xD9, 0xC8}));
    EXPECT_EQ(rig.device.model().block()[4] & 0x70, 0x00);
}

TEST_F(PanelRefreshTest, FullRefreshWithMicPassThrough)
{
    // Ticked beforehand, so that the check below proves the refresh clears a stale radio button.
    rig.controls.setChecked(ControlId::ChatModeRadio, true);
    // 0xE2 puts 2 in bits 4 and 5 of byte 3, the mic mode that means pass-through. It wins over
    // the mode in byte 4: the panel shows and stores singing, mode 2.
    rig.readBack(withByte(withByte(kDeviceBlock, 3, 0xE2), 4, 0x87), kDeviceTable, kPanelTable);  // music
    EXPECT_EQ(rig.seen("mic-mode").selected, 2);
    EXPECT_TRUE(rig.state.MicPassThrough);
    EXPECT_FALSE(rig.seen("music-mode").checked);
    EXPECT_FALSE(rig.seen("chat-mode").checked);
    EXPECT_TRUE(rig.seen("singing-mode").checked);
    EXPECT_EQ(rig.state.CurrentMode, 2);
    for (const char* name : {"music-mode", "chat-mode", "singing-mode", "effect-type", "effect-volume",
                             "ducking-threshold", "ducking-speed", "ducking-level", "ducking-off", "stereo-mix"})
        EXPECT_FALSE(rig.seen(name).enabled) << name;
    // The mic mode list stays usable so that the user can leave pass-through from it.
    for (const char* name : {"monitor-volume", "music-volume", "record-volume", "mic-mute", "mic-mode", "preset-1"})
        EXPECT_TRUE(rig.seen(name).enabled) << name;

    EXPECT_EQ(rig.state.VoiceBlock.get(VoiceField::WorkMode), 2U) << "pass-through is singing";
    ASSERT_EQ(rig.step("monitor-volume", +1), Outcome::Done);
    // 0xA8 is 0x80 for unmuted, 0x20 for mode 2 and 8 for the volume raised from 7, so singing is
    // sent although the device reported music.
    EXPECT_EQ(rig.sent().at(0).data[4], 0xA8);
}

// One changed byte of the block and its visible result. The value replaces the whole byte, so it
// must repeat the neighbouring fields: 0xAB in byte 4 keeps unmuted and singing in the high nibble
// and sets just the monitor volume to 11.
struct ChangeCase {
    const char* what;
    std::size_t byte;
    std::uint8_t value;
    std::map<std::string, Seen> changes;  // controls that change, with what they show then
};

// Both helpers fill the unused parts with markers, an empty text and index -1, which expectedAfter
// takes as "leave this part alone".
Seen text(const char* t) { return {t, false, -1, true}; }
Seen checked(bool c) { return {"", c, -1, true}; }

// Each field of kReadBlock changed alone, as a device report 0x42 carries it.
const ChangeCase kChanges[] = {
    {"monitor volume", 4, 0xAB, {{"monitor-volume", text("11")}}},
    {"music volume", 7, 0xC2, {{"music-volume", text("2")}}},
    {"record volume", 5, 0xBF, {{"record-volume", text("15")}}},
    {"effect type", 3, 0xC9, {{"effect-type", text("10")}}},
    {"effect volume", 6, 0xD3, {{"effect-volume", text("3")}}},
    {"ducking threshold", 6, 0x89, {{"ducking-threshold", text("1")}}},
    {"ducking speed", 5, 0xF3, {{"ducking-speed", text("8")}}},
    {"ducking level", 7, 0x89, {{"ducking-level", text("1")}}},
    {"work mode chat", 4, 0x97, {{"chat-mode", checked(true)}, {"singing-mode", checked(false)}}},
    {"work mode music", 4, 0x87, {{"music-mode", checked(true)}, {"singing-mode", checked(false)}}},
    {"work mode 3", 4, 0xB7, {{"singing-mode", checked(false)}}},
    {"mic mode 1", 3, 0xD2, {{"mic-mode", Seen{"", false, 1, true}}}},
    {"monitor mute", 4, 0x27, {{"monitor-mute", checked(true)}}},
    {"mic mute", 3, 0x42, {{"mic-mute", checked(true)}}},
    {"music mute", 7, 0x49, {{"music-mute", checked(true)}}},
    {"record mute", 5, 0x33, {{"record-mute", checked(true)}}},
    {"ducking off", 1, 0x05, {{"ducking-off", checked(true)}}},
    {"stereo mix off", 2, 0x1F, {{"stereo-mix", checked(false)}}},
};

// Gives each row the same starting point: after the read-back LastDeviceBlock matches kReadBlock,
// so the row's byte is the one difference to decode.
class ChangeTest : public PanelRefreshTest, public testing::WithParamInterface<ChangeCase> {
protected:
    void SetUp() override { rig.readBack(kDeviceBlock, kDeviceTable, kPanelTable); }
};

// The seen state of every control before the change, with the listed ones replaced.
std::map<std::string, Seen> expectedAfter(std::map<std::string, Seen> before, const std::map<std::string, Seen>& changes)
{
    for (const auto& [name, seen] : changes) {
        // A misspelt name is inserted here as a new entry, and the comparison with seenAll() then
        // fails instead of passing unnoticed.
        Seen& s = before[name];
        if (!seen.text.empty()) s.text = seen.text;
        if (seen.selected >= 0) s.selected = seen.selected;
        // The tick is copied just when neither text nor index is given, because false is a real
        // value and cannot serve as a marker. The enabled flag is not copied, so a change has to
        // leave it as it was.
        if (seen.text.empty() && seen.selected < 0) s.checked = seen.checked;
    }
    return before;
}

TEST_P(ChangeTest, ShowsTheFieldAndNothingElse)
{
    const ChangeCase& c = GetParam();
    // Bit 7 is an "on" bit in bytes 3, 4, 5 and 7, so 0x27 in byte 4 clears it and ticks monitor
    // mute while mode 2 and volume 7 stay. Work mode 3 (0xB7) has no radio button: singing is
    // cleared and nothing is ticked in its place.
    const BlockBytes next = withByte(kReadBlock, c.byte, c.value);
    const auto expected = expectedAfter(rig.seenAll(), c.changes);
    // 0 means that something with a control changed; a block without such a change gives -1.
    EXPECT_EQ(rig.panel.refresh().ApplyBlockChange(next), 0);
    EXPECT_EQ(rig.seenAll(), expected);
    EXPECT_EQ(rig.state.LastDeviceBlock, next);
    EXPECT_TRUE(rig.sent().empty()) << "a refresh sends nothing";
}

// The same change arriving from the device as a state report.
TEST_P(ChangeTest, ArrivesAsAStateReport)
{
    const ChangeCase& c = GetParam();
    const BlockBytes next = withByte(kReadBlock, c.byte, c.value);
    const auto expected = expectedAfter(rig.seenAll(), c.changes);
    rig.device.sendFromDevice(FirmwareModel::makeDeviceReport(0x42, next));
    // The report reaches the panel through the handlers behind the fake device, so the pump has to
    // run before the controls are compared.
    rig.pump.dispatchAll();
    EXPECT_EQ(rig.seenAll(), expected);
    // The working block must follow as well, or the user's next step would send the old value
    // back.
    EXPECT_EQ(rig.state.VoiceBlock.bytes, next);
    EXPECT_EQ(rig.state.LastDeviceBlock, next);
}

// Each of the 18 rows runs both TEST_P bodies, which makes 36 tests; a new row in kChanges is
// picked up by itself.
INSTANTIATE_TEST_SUITE_P(Fields, ChangeTest, testing::ValuesIn(kChanges));

TEST_F(PanelRefreshTest, WorkModeChangeIsTakenIntoTheBlock)
{
    rig.readBack(kDeviceBlock, kDeviceTable, kPanelTable);
    EXPECT_EQ(rig.panel.refresh().ApplyBlockChange(withByte(kReadBlock, 4, 0x97)), 0);
    EXPECT_EQ(rig.state.CurrentMode, 1);
    ASSERT_EQ(rig.step("record-volume", +1), Outcome::Done);
    // 0x97 is unmuted, mode 1 and volume 7. A working block still in singing would put 0xA7 here
    // and undo the device's own change.
    EXPECT_EQ(rig.sent().at(0).data[4], 0x97);
}

TEST_F(PanelRefreshTest, MicPassThroughChangeDisablesAndSings)
{
    rig.readBack(withByte(kDeviceBlock, 4, 0x97), kDeviceTable, kPanelTable);
    ASSERT_TRUE(rig.seen("chat-mode").checked);
    EXPECT_EQ(rig.panel.refresh().ApplyBlockChange(withByte(withByte(kReadBlock, 4, 0x97), 3, 0xE2)), 0);
    EXPECT_EQ(rig.seen("mic-mode").selected, 2);
    EXPECT_TRUE(rig.state.MicPassThrough);
    EXPECT_TRUE(rig.seen("singing-mode").checked);
    EXPECT_FALSE(rig.seen("chat-mode").checked);
    EXPECT_FALSE(rig.seen("chat-mode").enabled);
    EXPECT_FALSE(rig.seen("effect-type").enabled);
    EXPECT_EQ(rig.state.VoiceBlock.get(VoiceField::WorkMode), 2U);

    // Byte 4 is 0x97 in both blocks, so the work mode is not part of this difference. When the mic
    // mode goes back to 0, the mode has to be read from the block again; decoding just the changed
    // bits would leave singing ticked.
    EXPECT_EQ(rig.panel.refresh().ApplyBlockChange(withByte(withByte(kReadBlock, 4, 0x97), 3, 0xC2)), 0);
    EXPECT_FALSE(rig.state.MicPassThrough);
    EXPECT_TRUE(rig.seen("chat-mode").enabled);
    EXPECT_TRUE(rig.seen("chat-mode").checked) << "the device's mode again";
    EXPECT_EQ(rig.state.CurrentMode, 1);
}

// A box whose click the device did not take shows the state the user gave it; the device's
// report then says what holds, whatever the box showed before.
TEST_F(PanelRefreshTest, ChangedBitsAreDecodedNotToggled)
{
    rig.readBack(kDeviceBlock, kDeviceTable, kPanelTable);
    rig.silenceNextAnswer();
    ASSERT_EQ(rig.click("monitor-mute"), Outcome::NotAcknowledged);
    ASSERT_TRUE(rig.seen("monitor-mute").checked);
    rig.controls.setText(ControlId::MonitorVolumeEdit, "12");
    // Against 0xA7, the value 0x26 changes bits 7 and 0. The mute box is already ticked, so
    // flipping it would untick it, and the low nibble is decoded whole as 6, replacing the 12 in
    // the edit.
    EXPECT_EQ(rig.panel.refresh().ApplyBlockChange(withByte(kReadBlock, 4, 0x26)), 0);
    EXPECT_TRUE(rig.seen("monitor-mute").checked);
    EXPECT_EQ(rig.seen("monitor-volume").text, "6");
}

TEST_F(PanelRefreshTest, TwoFieldsAtOnceAreBothShown)
{
    rig.readBack(kDeviceBlock, kDeviceTable, kPanelTable);
    const BlockBytes next = withByte(withByte(kReadBlock, 4, 0xA2), 6, 0xD4);
    EXPECT_EQ(rig.panel.refresh().ApplyBlockChange(next), 0);
    EXPECT_EQ(rig.seen("monitor-volume").text, "2");
    EXPECT_EQ(rig.seen("effect-volume").text, "4");
    EXPECT_EQ(rig.state.LastDeviceBlock, next);

    // Fields of different bytes, too.
    const BlockBytes later = withByte(withByte(next, 1, 0x05), 7, 0x3F);
    // 0x3F in byte 7 changes three fields: bit 7 clear mutes the music, bits 4 to 6 hold 3 and
    // show level 4, and the low nibble gives volume 15.
    EXPECT_EQ(rig.panel.refresh().ApplyBlockChange(later), 0);
    EXPECT_TRUE(rig.seen("ducking-off").checked);
    EXPECT_TRUE(rig.seen("music-mute").checked);
    EXPECT_EQ(rig.seen("ducking-level").text, "4");
    EXPECT_EQ(rig.seen("music-volume").text, "15");
}

TEST_F(PanelRefreshTest, B0AloneNoLongerStopsFollowing)
{
    rig.readBack(kDeviceBlock, kDeviceTable, kPanelTable);
    const auto before = rig.seenAll();
    const BlockBytes b0 = withByte(kReadBlock, 0, 0x80);
    EXPECT_EQ(rig.panel.refresh().ApplyBlockChange(b0), -1);
    EXPECT_EQ(rig.seenAll(), before);
    // The block is stored even though the result is -1, so the next comparison starts from the new
    // byte 0 and finds just the record volume.
    EXPECT_EQ(rig.state.LastDeviceBlock, b0);

    const BlockBytes later = withByte(b0, 5, 0xB8);
    EXPECT_EQ(rig.panel.refresh().ApplyBlockChange(later), 0);
    EXPECT_EQ(rig.seen("record-volume").text, "8");
    EXPECT_EQ(rig.state.LastDeviceBlock, later);
}

// Bits without a control are taken into LastDeviceBlock without a word on screen.
TEST_F(PanelRefreshTest, BitsWithoutMeaningAreTakenSilently)
{
    rig.readBack(kDeviceBlock, kDeviceTable, kPanelTable);
    const auto before = rig.seenAll();
    // The values keep the bits that have a control. In byte 3, 0x82 drops bit 6 but keeps unmuted,
    // mic mode 0 and effect type 3; in byte 6, 0x59 drops bit 7 but keeps threshold 6 and volume
    // 9.
    const std::pair<std::size_t, std::uint8_t> silent[] = {
        {0, 0x3C}, {1, 0x80}, {1, 0xFF}, {2, 0x80}, {2, 0xC0}, {3, 0x82}, {6, 0x59},
    };
    for (const auto& [byte, value] : silent) {
        // Put back so that each comparison has one changed byte, without the previous entry's
        // change in reverse.
        rig.state.LastDeviceBlock = kReadBlock;
        const BlockBytes next = withByte(kReadBlock, byte, value);
        EXPECT_EQ(rig.panel.refresh().ApplyBlockChange(next), -1) << byte << " = " << int{value};
        EXPECT_EQ(rig.state.LastDeviceBlock, next);
        EXPECT_EQ(rig.seenAll(), before);
    }
    EXPECT_EQ(rig.panel.refresh().ApplyBlockChange(rig.state.LastDeviceBlock), -1) << "the same block again";
}

TEST_F(PanelRefreshTest, ReportsAreIgnoredWhileNotConnected)
{
    rig.readBack(kDeviceBlock, kDeviceTable, kPanelTable);
    // Just this flag is cleared, and 0xAB would show 11 if the report were taken, so the unchanged
    // 7 proves that the flag blocks it.
    rig.link.DeviceConnected = false;
    rig.device.sendFromDevice(FirmwareModel::makeDeviceReport(0x42, withByte(kReadBlock, 4, 0xAB)));
    rig.pump.dispatchAll();
    EXPECT_EQ(rig.seen("monitor-volume").text, "7");
}

// The controls that EnableDeviceControls switches both ways. HelpButton is left out because it is
// switched on but not off. The list is kept by hand, so a new device control is not covered until
// it is added here.
const ControlId kDeviceControls[] = {
    ControlId::MonitorVolumeEdit,   ControlId::MusicVolumeEdit,      ControlId::RecordVolumeEdit,
    ControlId::EffectTypeEdit,      ControlId::EffectVolumeEdit,     ControlId::DuckingThresholdEdit,
    ControlId::DuckingSpeedEdit,    ControlId::DuckingLevelEdit,     ControlId::MonitorVolumeSpin,
    ControlId::MusicVolumeSpin,     ControlId::RecordVolumeSpin,     ControlId::EffectTypeSpin,
    ControlId::EffectVolumeSpin,    ControlId::DuckingThresholdSpin, ControlId::DuckingSpeedSpin,
    ControlId::DuckingLevelSpin,    ControlId::MusicModeRadio,       ControlId::ChatModeRadio,
    ControlId::SingModeRadio,       ControlId::MonitorMuteCheck,     ControlId::MicMuteCheck,
    ControlId::MusicMuteCheck,      ControlId::RecordMuteCheck,      ControlId::DuckingOffCheck,
    ControlId::StereoMixCheck,      ControlId::MicModeList,          ControlId::Preset1Box,
    ControlId::Preset2Box,          ControlId::Preset3Box,           ControlId::Preset4Box,
    ControlId::FactoryResetButton,  ControlId::RecordButton,         ControlId::VoteButton,
    ControlId::CloudConfigButton,
};

TEST_F(PanelRefreshTest, EnableDeviceControls)
{
    PanelRefresh& refresh = rig.panel.refresh();
    // Disabled first, or the check after the enabling call would pass even if help were left
    // alone.
    rig.controls.setEnabled(ControlId::HelpButton, false);
    refresh.EnableDeviceControls(true);
    for (ControlId id : kDeviceControls) EXPECT_TRUE(rig.controls.isEnabled(id)) << toInt(id);
    EXPECT_TRUE(rig.controls.isEnabled(ControlId::HelpButton));

    refresh.EnableDeviceControls(false);
    for (ControlId id : kDeviceControls) EXPECT_FALSE(rig.controls.isEnabled(id)) << toInt(id);
    EXPECT_TRUE(rig.controls.isEnabled(ControlId::HelpButton)) << "help keeps its state";
    // Repeated from the disabled state, to show that the call does not force help on either.
    rig.controls.setEnabled(ControlId::HelpButton, false);
    refresh.EnableDeviceControls(false);
    EXPECT_FALSE(rig.controls.isEnabled(ControlId::HelpButton)) << "help keeps its state";

    for (ControlId other : {ControlId::OpenDeviceButton, ControlId::CloseDeviceButton, ControlId::SingContestButton,
                            ControlId::EffectTypeLabel})
        EXPECT_TRUE(rig.controls.isEnabled(other)) << toInt(other);
}

}  // namespace
}  // namespace pavona
