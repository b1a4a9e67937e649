// A number typed into a value box and entered: clamped, sent exactly as the step to it, refused
// when it is no number, put back when the device does not take it.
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

// kReadBlock shows monitor 7, music 9, record 3, effect type 3, effect volume 9, threshold 6,
// speed 4, level 5.
class ValueEnteredTest : public testing::Test {
protected:
    // Every test starts from the same read-back, so the expected bytes below can be written as
    // changes to kReadBlock.
    void SetUp() override { rig.readBack(kDeviceBlock, kDeviceTable, kPanelTable); }

    // Does what a user does: the text is already in the box when valueEntered runs, so a refusal
    // has to put the old value back itself.
    HandlerResult type(std::string_view name, std::string_view text)
    {
        const ControlId box = controlNamed(name)->id;
        rig.controls.setText(box, text);
        return rig.panel.valueEntered(box);
    }
    std::string shown(std::string_view name) const { return rig.seen(name).text; }

    PanelLogicRig rig;
};

struct ClampCase {
    const char* name;
    const char* typed;
    const char* shows;
    // Index in the block of the byte that holds the parameter's field.
    std::size_t byte;
    std::uint8_t sentByte;  // the byte of the block sent
    std::uint8_t reg;
};

// Each byte keeps its neighbours' bits from kReadBlock. Byte 6 starts as 0xD9: volume 40 is
// clamped to 15 and gives 0xDF, threshold 0 is clamped to 1, stored as 0, and gives 0x89. The
// 20-digit number is beyond a 64-bit integer and must still be clamped, not refused.
const ClampCase kClamps[] = {
    {"monitor-volume", "999", "15", 4, 0xAF, 0xC0},
    {"monitor-volume", "99999999999999999999", "15", 4, 0xAF, 0xC0},
    {"monitor-volume", "0", "0", 4, 0xA0, 0xC0},
    {"music-volume", "007", "7", 7, 0xC7, 0xC1},
    {"music-volume", "16", "15", 7, 0xCF, 0xC1},
    {"record-volume", "00", "0", 5, 0xB0, 0xC2},
    {"effect-type", "0", "1", 3, 0xC0, 0xA1},
    {"effect-type", "17", "16", 3, 0xCF, 0xA1},
    {"effect-type", "12", "12", 3, 0xCB, 0xA1},
    {"effect-volume", "40", "15", 6, 0xDF, 0xC4},
    {"ducking-threshold", "0", "1", 6, 0x89, 0xE2},
    {"ducking-threshold", "9", "8", 6, 0xF9, 0xE2},
    {"ducking-speed", "8", "8", 5, 0xF3, 0xE1},
    {"ducking-level", "000000001", "1", 7, 0x89, 0xE3},
};

class ClampTest : public ValueEnteredTest, public testing::WithParamInterface<ClampCase> {};

TEST_P(ClampTest, SendsTheClampedValue)
{
    const ClampCase& c = GetParam();
    ASSERT_EQ(type(c.name, c.typed), HandlerResult::Done);
    // The register takes the shown number, the block the stored one: effect type 16 is 15 in the
    // low nibble of 0xCF but 16 in register 0xA1.
    const std::uint8_t value = static_cast<std::uint8_t>(std::stoi(c.shows));
    const std::vector<Sent> sent = rig.sent();
    // Stops here on any other count, since the next lines index both entries.
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0], voiceSent(committed(c.byte, c.sentByte)));
    EXPECT_EQ(sent[1], registerSent(c.reg, value));
    EXPECT_EQ(shown(c.name), c.shows);
    // Once acknowledged, the panel's own block holds the new byte as well.
    EXPECT_EQ(rig.state.VoiceBlock[c.byte], c.sentByte);
    EXPECT_FALSE(rig.state.PanelBusy.load());
}

INSTANTIATE_TEST_SUITE_P(Typed, ClampTest, testing::ValuesIn(kClamps));

// Not a number: the box shows the value the panel holds again, and nothing is sent.
TEST_F(ValueEnteredTest, TextThatIsNoNumberIsRefused)
{
    // Only plain ASCII digits count as a number: signs, blanks, a decimal point and the full-width
    // digit at the end are all refused.
    const char* const texts[] = {"", "abc", "7x", "x7", " 7", "7 ", "-1", "+3", "1.5", "１"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(type("monitor-volume", text), HandlerResult::Refused);
        EXPECT_EQ(shown("monitor-volume"), "7");
        EXPECT_EQ(type("ducking-level", text), HandlerResult::Refused);
        EXPECT_EQ(shown("ducking-level"), "5") << "shown one higher than its field";
    }
    EXPECT_TRUE(rig.sent().empty());
    // The whole block is unchanged, so not even the commit flag was set on the way to the refusal.
    EXPECT_EQ(rig.state.VoiceBlock.bytes, kReadBlock);
    EXPECT_FALSE(rig.state.PanelBusy.load());
}

// The value the block already holds: shown as the panel writes numbers, nothing sent.
TEST_F(ValueEnteredTest, TheCurrentValueSendsNothing)
{
    const std::pair<const char*, const char*> same[] = {
        {"monitor-volume", "7"}, {"monitor-volume", "007"}, {"effect-type", "03"}, {"ducking-speed", "4"},
    };
    for (const auto& [name, text] : same) {
        EXPECT_EQ(type(name, text), HandlerResult::Done) << name << " " << text;
        // Leading zeroes go even when nothing is sent: 007 is shown as 7.
        EXPECT_EQ(shown(name), std::to_string(std::stoi(text)));
    }
    EXPECT_TRUE(rig.sent().empty());
    // Moves the effect type to its minimum, so that a typed 0 meets the current value only after
    // clamping. The comparison with the current value must come after the clamp, or this would
    // send a block.
    ASSERT_EQ(rig.panel.keys().RunSelectorAction(50, 0), 0);  // effect type 1
    rig.clearSent();
    EXPECT_EQ(type("effect-type", "0"), HandlerResult::Done) << "clamped to 1, the type it has";
    EXPECT_EQ(shown("effect-type"), "1");
    EXPECT_TRUE(rig.sent().empty());
}

TEST_F(ValueEnteredTest, UnacknowledgedValueIsPutBack)
{
    rig.pushIn(1);
    // Taken before the entry, to show that a value the device did not take reaches no file.
    const auto files = rig.folderContents();
    rig.silenceNextAnswer();
    EXPECT_EQ(type("music-volume", "12"), HandlerResult::NotAcknowledged);
    // The register write follows only an acknowledged block, so a silent device sees one write.
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{voiceSent(committed(7, 0xCC))})) << "no register write";
    EXPECT_EQ(shown("music-volume"), "9");
    // Byte 2 becomes 0xDF with the commit flag, bit 6, set; the music volume in byte 7 is back at
    // its old value.
    EXPECT_EQ(rig.state.VoiceBlock.bytes, withByte(kReadBlock, 2, 0xDF)) << "only the commit flag stays";
    EXPECT_EQ(rig.folderContents(), files);

    rig.clearSent();
    // The silence covers a single answer, so it is asked for again.
    rig.silenceNextAnswer();
    EXPECT_EQ(type("effect-type", "16"), HandlerResult::NotAcknowledged);
    EXPECT_EQ(shown("effect-type"), "3");
    EXPECT_EQ(shown("effect-volume"), "9");
    // Type and volume must go back together, as the volume belongs to the effect type: 0xC2 is
    // type 3, and the low nibble of 0xD9 is volume 9.
    EXPECT_EQ(rig.state.VoiceBlock[3], 0xC2);
    EXPECT_EQ(rig.state.VoiceBlock[6], 0xD9);
}

// While another change waits for the device, the typed text is dropped for the panel's value.
TEST_F(ValueEnteredTest, BusyPanelPutsThePanelsValueBack)
{
    HandlerResult inner = HandlerResult::Done;
    // Types into a second box while the step's exchange is still running.
    rig.at(0, [&] { inner = type("record-volume", "12"); });
    ASSERT_EQ(rig.step("monitor-volume", +1), Outcome::Done);
    EXPECT_EQ(inner, HandlerResult::Busy);
    EXPECT_EQ(shown("record-volume"), "3");
    // Both writes are the step's, monitor volume 7 to 8; nothing of the typed 12 is sent, then or
    // later.
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{voiceSent(committed(4, 0xA8)), registerSent(0xC0, 8)}));
    EXPECT_FALSE(rig.state.PanelBusy.load());
}

TEST_F(ValueEnteredTest, DisabledBoxDoesNothing)
{
    ASSERT_EQ(rig.select("mic-mode", 2), Outcome::Done);  // the effect and ducking boxes go off
    rig.clearSent();
    rig.controls.setText(ControlId::EffectTypeEdit, "9");
    // valueEntered reports a disabled box as Refused, where enter below tells it apart as
    // Disabled.
    EXPECT_EQ(rig.panel.valueEntered(ControlId::EffectTypeEdit), HandlerResult::Refused);
    EXPECT_EQ(shown("effect-type"), "9") << "a disabled box is left alone";
    EXPECT_EQ(rig.panel.enter(*controlNamed("ducking-level"), "2"), Outcome::Disabled);
    EXPECT_EQ(shown("ducking-level"), "5");
    EXPECT_EQ(rig.panel.enter(*controlNamed("monitor-volume"), "2"), Outcome::Done) << "still enabled";

    // Now the monitor box is off as well, and the 2 entered just before has to stay in it.
    rig.panel.refresh().EnableDeviceControls(false);  // no device
    rig.clearSent();
    EXPECT_EQ(rig.panel.enter(*controlNamed("monitor-volume"), "4"), Outcome::Disabled);
    EXPECT_EQ(shown("monitor-volume"), "2");
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_FALSE(rig.state.PanelBusy.load());
}

TEST_F(ValueEnteredTest, OnlyValueBoxesTakeText)
{
    EXPECT_EQ(rig.panel.enter(*controlNamed("mic-mute"), "1"), Outcome::NotApplicable);
    EXPECT_EQ(rig.panel.enter(*controlNamed("mic-mode"), "1"), Outcome::NotApplicable);
    // The spin belongs to the same parameter, but only the id of the value box is accepted.
    EXPECT_EQ(rig.panel.valueEntered(ControlId::MonitorVolumeSpin), HandlerResult::Refused);
    EXPECT_TRUE(rig.sent().empty());
}

// A typed value one away from the shown one does on the wire, in the files and on screen
// exactly what the step to it does: two panels, one stepped, one typed into.
struct TwinCase {
    const char* name;
    // Added to the shown value to get the number to type, so it must be +1 or -1 to match one
    // step.
    int direction;
    bool acknowledged;
};

class StepTwinTest : public testing::TestWithParam<TwinCase> {};

TEST_P(StepTwinTest, TypedValueDoesWhatTheStepDoes)
{
    const TwinCase& c = GetParam();
    // Two separate rigs, each with its own device, files and controls, so that neither run can
    // affect the other.
    PanelLogicRig stepped;
    PanelLogicRig typed;
    // Both rigs get the same setup in the same order; any difference found afterwards comes from
    // the way the value was entered.
    for (PanelLogicRig* rig : {&stepped, &typed}) {
        rig->readBack(kDeviceBlock, kDeviceTable, kPanelTable);
        rig->pushIn(2);
        rig->pump.clearSleeps();
        if (!c.acknowledged) rig->silenceNextAnswer();
    }
    const NamedControl control = *controlNamed(c.name);
    // The stepped panel's text serves for both, as the two have just read the same block. It must
    // be read before the step changes it.
    const int before = std::stoi(stepped.controls.text(control.id));
    const Outcome steppedOutcome = stepped.step(c.name, c.direction);
    const Outcome typedOutcome = typed.panel.enter(control, std::to_string(before + c.direction));

    EXPECT_EQ(typedOutcome, steppedOutcome);
    EXPECT_EQ(typedOutcome, c.acknowledged ? Outcome::Done : Outcome::NotAcknowledged);
    // Without this, two panels that both sent nothing would pass as equal.
    EXPECT_FALSE(typed.sent().empty());
    EXPECT_EQ(typed.sent(), stepped.sent());
    EXPECT_EQ(typed.pump.sleeps(), stepped.pump.sleeps());
    EXPECT_EQ(typed.seenAll(), stepped.seenAll());
    EXPECT_EQ(typed.folderContents(), stepped.folderContents());
    EXPECT_EQ(typed.state.VoiceBlock.bytes, stepped.state.VoiceBlock.bytes);
    EXPECT_EQ(typed.state.LastDeviceBlock, stepped.state.LastDeviceBlock);
    EXPECT_EQ(typed.state.EffectVolumeTable.bytes(), stepped.state.EffectVolumeTable.bytes());
    // Compares the simulated devices too, so the two ways must also leave the hardware side in the
    // same state.
    EXPECT_EQ(typed.device.model().state(), stepped.device.model().state());
}

// Effect type and volume appear in both directions, and again without an acknowledgement, where
// the rollback has to match as well.
const TwinCase kTwins[] = {
    {"monitor-volume", +1, true},   {"music-volume", -1, true},      {"record-volume", +1, true},
    {"effect-type", +1, true},      {"effect-type", -1, true},       {"effect-volume", +1, true},
    {"effect-volume", -1, true},    {"ducking-threshold", +1, true}, {"ducking-speed", -1, true},
    {"ducking-level", +1, true},    {"effect-type", +1, false},      {"effect-volume", -1, false},
    {"monitor-volume", -1, false},
};

INSTANTIATE_TEST_SUITE_P(Twins, StepTwinTest, testing::ValuesIn(kTwins));

// The pauses of a typed effect type are those of its step: the settle after the block.
TEST_F(ValueEnteredTest, EffectTypeSettlesAfterTheBlock)
{
    const std::vector<int> ok = rig.answeredExchange();
    rig.pump.clearSleeps();
    ASSERT_EQ(type("effect-type", "5"), HandlerResult::Done);
    // Block exchange, a settle of 30, then the register exchange.
    EXPECT_EQ(rig.pump.sleeps(), joined({ok, {30}, ok}));
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{voiceSent(committed(3, 0xC4)), registerSent(0xA1, 5)}));
    // The volume was 9 and was not typed; changing the type brings in the device's volume for it,
    // so byte 6 goes from 0xD9 to 0xD6.
    EXPECT_EQ(shown("effect-volume"), "6") << "the device's own volume for effect 5";
    EXPECT_EQ(rig.state.VoiceBlock[6], 0xD6);
}

}  // namespace
}  // namespace pavona
