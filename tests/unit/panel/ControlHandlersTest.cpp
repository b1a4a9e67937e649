/*
 * Drives spin steps, clicks and list selections on a panel joined to a modelled device, then
 * compares the bytes sent, what the controls show and the state kept. A step reads the number in
 * its box, puts it into a few bits of the eight-byte voice block, sends the whole block and, once
 * the device acknowledges, updates the box and writes the number to a register. Clicks and
 * selections send the block without a register write. The handlers share state.VoiceBlock, so a
 * wrong field would go out with the next commit, and state.PanelBusy turns away a second action
 * while one waits.
 */
#include "unit/panel/PanelLogicRig.h"

#include <gtest/gtest.h>

namespace pavona {
namespace {

using test::committed;
using test::joined;
using test::kDeviceBlock;
using test::kDeviceTable;
using test::kPanelTable;
using test::kReadBlock;
using test::PanelLogicRig;
using test::registerSent;
using test::Sent;
using test::voiceSent;
using test::withByte;
using Outcome = Panel::Outcome;

class ControlHandlersTest : public testing::Test {
protected:
    // The two tables differ: for effect 4 the device keeps 3 and the panel 6, so a test can tell
    // which of them a shown volume came from.
    void SetUp() override { rig.readBack(kDeviceBlock, kDeviceTable, kPanelTable); }
    PanelLogicRig rig;
};

// One spin control and the bytes expected at both ends of its range. Fields that count from 1 are
// stored less one: ducking-threshold 2 goes into bits 4 to 6 of byte 6 as 1, giving 0x80 + 0x10 +
// 9 = 0x99, where the 9 is the effect volume in the same byte.
struct SpinCase {
    const char* name;
    int lowest;
    int highest;
    std::size_t byte;
    std::uint8_t upFromLowest;   // the byte after a step up from the lowest value
    std::uint8_t downFromHighest;  // the byte after a step down from the highest value
    // The register gets the number as shown, not as stored: effect type 2 is 1 in the block but 2
    // here.
    std::uint8_t reg;
};

// Each row worked out by hand from kReadBlock.
const SpinCase kSpins[] = {
    {"monitor-volume", 0, 15, 4, 0xA1, 0xAE, 0xC0},
    {"music-volume", 0, 15, 7, 0xC1, 0xCE, 0xC1},
    {"record-volume", 0, 15, 5, 0xB1, 0xBE, 0xC2},
    {"effect-type", 1, 16, 3, 0xC1, 0xCE, 0xA1},
    {"effect-volume", 0, 15, 6, 0xD1, 0xDE, 0xC4},
    {"ducking-threshold", 1, 8, 6, 0x99, 0xE9, 0xE2},
    {"ducking-speed", 1, 8, 5, 0x93, 0xE3, 0xE1},
    {"ducking-level", 1, 8, 7, 0x99, 0xE9, 0xE3},
};

// The base fixture is already a testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class SpinTest : public ControlHandlersTest, public testing::WithParamInterface<SpinCase> {
protected:
    ControlId box() const { return controlNamed(GetParam().name)->id; }
};

TEST_P(SpinTest, RefusesStepsBeyondItsBounds)
{
    const SpinCase& c = GetParam();
    // Setting the text commits nothing, so the block keeps the value it was read with and the
    // refusal has to come from the text alone.
    rig.controls.setText(box(), std::to_string(c.highest));
    EXPECT_EQ(rig.step(c.name, +1), Outcome::Refused);
    rig.controls.setText(box(), std::to_string(c.lowest));
    EXPECT_EQ(rig.step(c.name, -1), Outcome::Refused);
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_EQ(rig.controls.text(box()), std::to_string(c.lowest));
    EXPECT_EQ(rig.state.VoiceBlock.bytes, kReadBlock);
    EXPECT_FALSE(rig.state.PanelBusy.load()) << "a refused step gives PanelBusy back";
}

TEST_P(SpinTest, StepWritesItsFieldThenItsRegister)
{
    const SpinCase& c = GetParam();
    // Box and block disagree from here: monitor-volume shows 0 while the block holds 7. A result
    // of 1 (0xA1) rather than 8 shows that the step starts from the text.
    rig.controls.setText(box(), std::to_string(c.lowest));
    ASSERT_EQ(rig.step(c.name, +1), Outcome::Done);
    // Comparing the whole list also checks order and count: the block first, the register second,
    // nothing else.
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{voiceSent(committed(c.byte, c.upFromLowest)),
                                             registerSent(c.reg, static_cast<std::uint8_t>(c.lowest + 1))}));
    EXPECT_EQ(rig.controls.text(box()), std::to_string(c.lowest + 1));

    // From the same device again: a step of the effect type has brought out another effect's volume.
    rig.readBack(kDeviceBlock, kDeviceTable, kPanelTable);
    // Reading back also leaves the sent list empty, so the next comparison sees this step alone.
    rig.controls.setText(box(), std::to_string(c.highest));
    ASSERT_EQ(rig.step(c.name, -1), Outcome::Done);
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{voiceSent(committed(c.byte, c.downFromHighest)),
                                             registerSent(c.reg, static_cast<std::uint8_t>(c.highest - 1))}));
    EXPECT_EQ(rig.controls.text(box()), std::to_string(c.highest - 1));
    EXPECT_EQ(rig.state.VoiceBlock[c.byte], c.downFromHighest);
}

TEST_P(SpinTest, UnacknowledgedCommitPutsTheFieldBack)
{
    const SpinCase& c = GetParam();
    rig.controls.setText(box(), std::to_string(c.lowest));
    rig.silenceNextAnswer();
    EXPECT_EQ(rig.step(c.name, +1), Outcome::NotAcknowledged);
    // The register write waits for the acknowledgement, so a failed commit ends after one send.
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{voiceSent(committed(c.byte, c.upFromLowest))})) << "no register write";
    EXPECT_EQ(rig.controls.text(box()), std::to_string(c.lowest));
    // The field returns to what the block held before the step, not to the number in the box: for
    // monitor-volume the block has 7 again (0xA7) while the box still says 0.
    EXPECT_EQ(rig.state.VoiceBlock.bytes, withByte(kReadBlock, 2, 0xDF)) << "only the commit flag stays";
    EXPECT_FALSE(rig.state.PanelBusy.load());
}

// GoogleTest accepts only letters, digits and underscores in a test name, so the hyphens go:
// "monitor-volume" becomes "monitorvolume". Names must also be unique within a suite, so this
// suits tables in which each control appears once.
template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& param)
{
    std::string name = param.param.name;
    std::erase(name, '-');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Spins, SpinTest, testing::ValuesIn(kSpins), caseName<SpinCase>);

TEST_F(ControlHandlersTest, MonitorVolumeAt15)
{
    rig.controls.setText(ControlId::MonitorVolumeEdit, "15");
    EXPECT_EQ(rig.step("monitor-volume", +1), Outcome::Refused);
    EXPECT_TRUE(rig.sent().empty());
    // The refusal leaves nothing behind that would stop the next step: 15 - 1 = 14, which makes
    // byte 4 0xA0 + 0x0E = 0xAE.
    EXPECT_EQ(rig.step("monitor-volume", -1), Outcome::Done);
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{voiceSent(committed(4, 0xAE)), registerSent(0xC0, 14)}));
    EXPECT_EQ(rig.device.model().block()[4], 0xAE);
}

// The device keeps its own volume per effect; a new type shows the device's, from the
// acknowledgement, and the panel's block takes it (its table stays as it is).
TEST_F(ControlHandlersTest, EffectTypeStepShowsTheAcknowledgedVolume)
{
    const std::vector<int> ok = rig.answeredExchange();
    // The sleeps of one answered exchange serve as the yardstick; clearing the log now leaves only
    // those of the step itself.
    rig.pump.clearSleeps();
    ASSERT_EQ(rig.controls.text(ControlId::EffectTypeEdit), "3");
    ASSERT_EQ(rig.step("effect-type", +1), Outcome::Done);
    // Block exchange, a pause of 30, then the register exchange.
    EXPECT_EQ(rig.pump.sleeps(), joined({ok, {30}, ok}));
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{voiceSent(committed(3, 0xC3)), registerSent(0xA1, 4)}));
    EXPECT_EQ(rig.controls.text(ControlId::EffectTypeEdit), "4");
    EXPECT_EQ(rig.controls.text(ControlId::EffectVolumeEdit), "3") << "the device's volume for type 4";
    EXPECT_EQ(rig.state.VoiceBlock[6], 0xD3) << "the block takes the device's volume";
    // The panel's table has 6 for effect 4 and keeps it; the device's 3 goes into the box and the
    // block only.
    EXPECT_EQ(rig.state.EffectVolumeTable.bytes(), kPanelTable);

    // The next commit of anything carries the device's own volume, so the device keeps it.
    rig.clearSent();
    ASSERT_EQ(rig.click("mic-mute"), Outcome::Done);
    // Mute clears bit 7 of byte 3, so 0xC3 becomes 0x43. Byte 6 is 0xD3, threshold 6 with volume
    // 3; had the block kept the old 9, this commit would have overwritten the device's 3.
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{voiceSent({0x00, 0x85, 0xDF, 0x43, 0xA7, 0xB3, 0xD3, 0xC9})}));
    EXPECT_EQ(rig.device.model().block()[6], 0xD3);
    EXPECT_EQ(rig.controls.text(ControlId::EffectVolumeEdit), "3");
}

TEST_F(ControlHandlersTest, EffectTypeStepNotAcknowledgedStillPauses)
{
    const std::vector<int> silent = rig.unansweredExchange();
    rig.pump.clearSleeps();
    rig.silenceNextAnswer();
    EXPECT_EQ(rig.step("effect-type", -1), Outcome::NotAcknowledged);
    // The pause of 30 is taken after a failed commit too, although no register write follows it.
    EXPECT_EQ(rig.pump.sleeps(), joined({silent, {5, 30}}));
    EXPECT_EQ(rig.controls.text(ControlId::EffectTypeEdit), "3");
    // The new volume would have come with the acknowledgement, so without one the box keeps the
    // volume of effect 3.
    EXPECT_EQ(rig.controls.text(ControlId::EffectVolumeEdit), "9");
    EXPECT_EQ(rig.state.VoiceBlock[3], 0xC2);
    EXPECT_EQ(rig.sent().size(), 1U);
}

TEST_F(ControlHandlersTest, EffectVolumeStepStoresTheTableAndTheBlock)
{
    // With a preset pushed in, the step is saved to that preset's file as well.
    rig.pushIn(2);
    ASSERT_EQ(rig.step("effect-volume", +1), Outcome::Done);
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{voiceSent(committed(6, 0xDA)), registerSent(0xC4, 10)}));
    // Effect 3 lives in the low nibble of byte 1: going from 9 to 10 turns 0x69 into 0x6A, and the
    // 6 of effect 4 beside it must survive.
    EXPECT_EQ(rig.state.EffectVolumeTable.bytes(), (BlockBytes{0xC8, 0x6A, 0xAC, 0xCE, 0xCD, 0x8A, 0x67, 0xBA}));
    EXPECT_EQ(rig.presetValue(2, "settingToXiaoguo"), "c86aaccecd8a67ba");
    EXPECT_EQ(rig.presetValue(2, "settingToVoice"), "0085dfc2a7b3dac9");
    // The exact set of names shows that the step wrote no file for another preset.
    EXPECT_EQ(test::fileNames(rig.folder.path()), (std::set<std::string>{"UserConfig_2.ini"}));
}

TEST_F(ControlHandlersTest, EffectVolumeStepWithoutAValidTypeKeepsTheTable)
{
    // The effect type shown picks the table entry to store. Without a valid one the volume still
    // reaches the block and the register, but no entry changes.
    rig.controls.setText(ControlId::EffectTypeEdit, "");
    ASSERT_EQ(rig.step("effect-volume", -1), Outcome::Done);
    EXPECT_EQ(rig.sent().back(), registerSent(0xC4, 8));
    EXPECT_EQ(rig.state.EffectVolumeTable.bytes(), kPanelTable);
}

// One check box and its byte in both states. Polarity differs between rows: a mute or ducking-off
// clears bit 7 when checked (0xA7 to 0x27), while stereo-mix sets it (0x5F to 0xDF).
struct CheckCase {
    const char* name;
    std::size_t byte;
    std::uint8_t whenChecked;
    std::uint8_t whenUnchecked;
};

const CheckCase kChecks[] = {
    {"monitor-mute", 4, 0x27, 0xA7}, {"mic-mute", 3, 0x42, 0xC2},  {"music-mute", 7, 0x49, 0xC9},
    {"record-mute", 5, 0x33, 0xB3},  {"ducking-off", 1, 0x05, 0x85}, {"stereo-mix", 2, 0xDF, 0x5F},
};

class CheckBoxTest : public ControlHandlersTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(CheckBoxTest, ClickSetsItsBit)
{
    const CheckCase& c = GetParam();
    const ControlId box = controlNamed(c.name)->id;
    for (const bool checked : {true, false, true}) {
        // A click toggles, so the box is first put in the opposite state. The three rounds check
        // the bit in both directions and then once more after it has been cleared.
        rig.controls.setChecked(box, !checked);
        rig.clearSent();
        ASSERT_EQ(rig.click(c.name), Outcome::Done);
        EXPECT_EQ(rig.controls.isChecked(box), checked);
        EXPECT_EQ(rig.sent(), (std::vector<Sent>{voiceSent(committed(c.byte, checked ? c.whenChecked
                                                                                     : c.whenUnchecked))}))
            << (checked ? "checked" : "unchecked");
    }
}

TEST_P(CheckBoxTest, UnacknowledgedClickKeepsItsState)
{
    const CheckCase& c = GetParam();
    const ControlId box = controlNamed(c.name)->id;
    const bool before = rig.controls.isChecked(box);
    rig.silenceNextAnswer();
    EXPECT_EQ(rig.click(c.name), Outcome::NotAcknowledged);
    // A check box is not rolled back as a spin box is: after a failed commit both the tick and the
    // bit in the block keep the new state, so the two still agree.
    EXPECT_EQ(rig.controls.isChecked(box), !before);
    EXPECT_EQ(rig.state.VoiceBlock[c.byte], before ? c.whenUnchecked : c.whenChecked);
}

INSTANTIATE_TEST_SUITE_P(Boxes, CheckBoxTest, testing::ValuesIn(kChecks), caseName<CheckCase>);

TEST_F(ControlHandlersTest, WorkModeRadiosAreExclusiveAndCommitTheirMode)
{
    // The mode sits in bits 4 to 6 of byte 4, above the monitor volume: 0x97 is bit 7, mode 1 and
    // volume 7. Bit 7 and the volume must come through each change.
    const std::pair<const char*, std::uint8_t> modes[] = {{"music-mode", 0x87}, {"chat-mode", 0x97},
                                                           {"singing-mode", 0xA7}};
    for (const auto& [name, b4] : modes) {
        rig.clearSent();
        ASSERT_EQ(rig.click(name), Outcome::Done) << name;
        EXPECT_EQ(rig.sent(), (std::vector<Sent>{voiceSent(committed(4, b4))})) << name;
        for (const auto& [other, unused] : modes) EXPECT_EQ(rig.seen(other).checked, other == name) << other;
        EXPECT_EQ(rig.state.CurrentMode, (b4 >> 4) & 7);
    }
}

TEST_F(ControlHandlersTest, MicPassThroughInAndOut)
{
    // Start outside singing; otherwise the move to work mode 2 below would not show.
    ASSERT_EQ(rig.click("chat-mode"), Outcome::Done);
    rig.clearSent();

    ASSERT_EQ(rig.select("mic-mode", 2), Outcome::Done);
    // One send carries both changes: byte 3 gets mic mode 2 (0xC2 to 0xE2), and the rest of the
    // expected block has byte 4 at 0xA7 instead of chat's 0x97.
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{voiceSent(committed(3, 0xE2))})) << "work mode 2 and mic mode 2";
    EXPECT_EQ(rig.state.VoiceBlock[4], 0xA7);
    EXPECT_TRUE(rig.state.MicPassThrough);
    EXPECT_EQ(rig.state.CurrentMode, 2);
    EXPECT_FALSE(rig.seen("music-mode").checked);
    EXPECT_FALSE(rig.seen("chat-mode").checked);
    EXPECT_TRUE(rig.seen("singing-mode").checked);
    const ControlId offInPassThrough[] = {
        ControlId::MusicModeRadio,   ControlId::ChatModeRadio,        ControlId::SingModeRadio,
        ControlId::DuckingOffCheck,  ControlId::StereoMixCheck,       ControlId::DuckingSpeedEdit,
        ControlId::DuckingSpeedSpin, ControlId::DuckingThresholdEdit, ControlId::DuckingThresholdSpin,
        ControlId::DuckingLevelEdit, ControlId::DuckingLevelSpin,     ControlId::EffectTypeEdit,
        ControlId::EffectTypeSpin,   ControlId::EffectVolumeEdit,     ControlId::EffectVolumeSpin,
        ControlId::EffectTypeLabel,  ControlId::EffectVolumeLabel,    ControlId::DuckingThresholdLabel,
        ControlId::DuckingSpeedLabel, ControlId::DuckingLevelLabel,
    };
    for (ControlId id : offInPassThrough) EXPECT_FALSE(rig.controls.isEnabled(id)) << toInt(id);
    for (ControlId id : {ControlId::MonitorVolumeSpin, ControlId::MicMuteCheck, ControlId::MicModeList})
        EXPECT_TRUE(rig.controls.isEnabled(id)) << toInt(id);
    // A disabled control is turned away with an outcome of its own, distinct from Refused at a
    // bound and Busy during a wait.
    EXPECT_EQ(rig.step("effect-type", +1), Outcome::Disabled);
    EXPECT_EQ(rig.click("music-mode"), Outcome::Disabled);

    rig.clearSent();
    ASSERT_EQ(rig.select("mic-mode", 0), Outcome::Done);
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{voiceSent(committed(3, 0xC2))}));
    EXPECT_EQ(rig.state.VoiceBlock[4], 0xA7) << "singing, the checked radio";
    for (ControlId id : offInPassThrough) EXPECT_TRUE(rig.controls.isEnabled(id)) << toInt(id);
    EXPECT_FALSE(rig.state.MicPassThrough);
}

TEST_F(ControlHandlersTest, LeavingPassThroughTakesTheCheckedRadio)
{
    ASSERT_EQ(rig.select("mic-mode", 2), Outcome::Done);
    // The ticks are moved directly, without a click, so block and CurrentMode still say singing.
    // Only a handler that looks at the radios on leaving can arrive at music.
    rig.controls.setChecked(ControlId::SingModeRadio, false);
    rig.controls.setChecked(ControlId::MusicModeRadio, true);
    rig.clearSent();
    ASSERT_EQ(rig.select("mic-mode", 1), Outcome::Done);
    EXPECT_EQ(rig.state.CurrentMode, 0);
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{voiceSent({0x00, 0x85, 0xDF, 0xD2, 0x87, 0xB3, 0xD9, 0xC9})}))
        << "mic mode 1, music";
}

// Text put into a box before one step, and what the step must send. The clamp comes before the
// step: "40" for an effect type is read as 16, steps down to 15 and is stored as 14, giving 0xCE.
// When `sends` is false the last three fields are not looked at.
struct TypedCase {
    const char* name;
    const char* typed;
    int direction;
    bool sends;
    std::size_t byte;
    std::uint8_t expected;  // the byte sent
    std::uint8_t registerValue;
};

// Text outside the range is read as the nearest bound, so it can never reach the bits beside the
// field: a volume of 99 steps down to 14, not into the work mode.
const TypedCase kTyped[] = {
    {"monitor-volume", "99", -1, true, 4, 0xAE, 14},
    {"monitor-volume", "99", +1, false, 0, 0, 0},
    {"record-volume", "300", -1, true, 5, 0xBE, 14},
    {"music-volume", "17x", -1, true, 7, 0xCE, 14},
    {"ducking-threshold", "0", +1, true, 6, 0x99, 2},
    {"ducking-threshold", "9", -1, true, 6, 0xE9, 7},
    {"ducking-speed", "abc", -1, false, 0, 0, 0},
    {"ducking-level", "", +1, true, 7, 0x99, 2},
    {"effect-type", "40", -1, true, 3, 0xCE, 15},
    {"effect-volume", "123456789012", -1, true, 6, 0xDE, 14},
};

class TypedTextTest : public ControlHandlersTest, public testing::WithParamInterface<TypedCase> {};

TEST_P(TypedTextTest, IsClampedToTheRange)
{
    const TypedCase& c = GetParam();
    const NamedControl control = *controlNamed(c.name);
    rig.controls.setText(control.id, c.typed);
    const Outcome outcome = rig.step(c.name, c.direction);
    // Clamping can put the text on the very bound the step would cross: "99" is read as 15, so a
    // step up is refused like one from 15.
    if (!c.sends) {
        EXPECT_EQ(outcome, Outcome::Refused);
        EXPECT_TRUE(rig.sent().empty());
        return;
    }
    ASSERT_EQ(outcome, Outcome::Done);
    const std::vector<Sent> sent = rig.sent();
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0], voiceSent(committed(c.byte, c.expected)));
    // Byte 3 of a register message holds the value written, here the number as shown.
    EXPECT_EQ(sent[1].data[3], c.registerValue);
    EXPECT_EQ(rig.controls.text(control.id), std::to_string(c.registerValue));
}

// No caseName here: monitor-volume and ducking-threshold appear twice, and their test names would
// clash.
INSTANTIATE_TEST_SUITE_P(Typed, TypedTextTest, testing::ValuesIn(kTyped));

// The transport lets events through while it waits; a second click in that time is ignored.
TEST_F(ControlHandlersTest, ClickWhileAHandlerWaitsIsIgnored)
{
    // Filled with Done so that a callback that never ran fails the check for Busy.
    Outcome inner[4] = {Outcome::Done, Outcome::Done, Outcome::Done, Outcome::Done};
    // Runs during the first wait of the step below, when the outer handler already holds
    // PanelBusy. It tries a step, a click and a selection, since each has to check the flag.
    rig.at(0, [&] {
        inner[0] = rig.step("music-volume", +1);
        inner[1] = rig.click("mic-mute");
        inner[2] = rig.select("mic-mode", 1);
        inner[3] = rig.step("effect-type", +1);
    });
    ASSERT_EQ(rig.step("monitor-volume", +1), Outcome::Done);
    for (const Outcome o : inner) EXPECT_EQ(o, Outcome::Busy);
    EXPECT_EQ(rig.pump.pendingCount() + rig.pump.scheduledCount(), 0U) << "the click ran inside the wait";
    // Just the outer step went out, 7 to 8. The inner actions are dropped, not put off until the
    // wait ends.
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{voiceSent(committed(4, 0xA8)), registerSent(0xC0, 8)}));
    EXPECT_EQ(rig.controls.text(ControlId::MusicVolumeEdit), "9");
    EXPECT_EQ(rig.state.VoiceBlock[3], 0xC2) << "neither mic mute nor mic mode reached the block";
    EXPECT_FALSE(rig.state.PanelBusy.load());
}

}  // namespace
}  // namespace pavona
