/*
 * Feeds key reports to the panel's key dispatcher and checks the block sent, the register written
 * and the controls shown. A report carries a kind and two bytes: kinds 10 and 12 combine the bytes
 * into one step key, each with its own table of actions, and kind 11 takes them as a selector and
 * its position. A key then goes through the same voice block and PanelBusy flag as the panel's own
 * controls, but it shows its value before the commit and keeps it if no acknowledgement comes.
 */
#include "unit/panel/PanelLogicRig.h"

#include <gtest/gtest.h>

namespace pavona {
namespace {

using test::committed;
using test::kDeviceBlock;
using test::kDeviceTable;
using test::kPanelTable;
using test::kReadBlock;
using test::PanelLogicRig;
using test::registerSent;
using test::Sent;
using test::voiceSent;
using test::withByte;

class HardwareKeysTest : public testing::Test {
protected:
    void SetUp() override { rig.readBack(kDeviceBlock, kDeviceTable, kPanelTable); }

    // Bypasses the transport and hands the report straight to the dispatcher. The result is 0 when
    // the key has an action, even one refused at a bound, and -1 when the key has none, is dropped
    // as busy or selects the effect already set.
    int key(std::uint8_t kind, std::uint8_t b, std::uint8_t p)
    {
        return rig.panel.keys().DispatchDeviceKey(BlockBytes{0x00, kind, b, p, 0, 0, 0, 0});
    }

    PanelLogicRig rig;
};

// One key and what it does to kReadBlock (monitor 7, music 9, record 3, effect type 3, speed 4,
// threshold 6, level 5, singing). `box` empty: nothing happens; "mode": a work-mode step.
struct KeyCase {
    // For kinds 10 and 12 the key is b shifted left by p + 8, so different pairs can name one key:
    // b 3 with p 1 and b 6 with p 0 both give 0x600.
    std::uint8_t kind;
    std::uint8_t b;
    std::uint8_t p;
    const char* box;
    // The text expected in the box, also used as the register value; left blank for work modes,
    // which show as radios.
    const char* shows;
    std::size_t byte;
    std::uint8_t value;
    int reg;  // -1: no register write
};

const KeyCase kKeys[] = {
    // Kind 10.
    {10, 1, 0, "monitor-volume", "8", 4, 0xA8, 0xC0},
    {10, 1, 1, "", "", 0, 0, -1},
    {10, 3, 0, "music-mode", "", 4, 0x87, -1},
    {10, 1, 2, "ducking-speed", "5", 5, 0xC3, 0xE1},
    {10, 3, 1, "chat-mode", "", 4, 0x97, -1},
    {10, 6, 0, "chat-mode", "", 4, 0x97, -1},  // the same key 0x600 from another pair
    {10, 1, 3, "ducking-speed", "3", 5, 0xA3, 0xE1},
    {10, 3, 2, "effect-type", "4", 3, 0xC3, 0xA1},
    {10, 1, 4, "ducking-threshold", "7", 6, 0xE9, 0xE2},
    {10, 3, 3, "effect-type", "2", 3, 0xC1, 0xA1},
    {10, 1, 5, "ducking-threshold", "5", 6, 0xC9, 0xE2},
    {10, 1, 6, "ducking-level", "6", 7, 0xD9, 0xE3},
    {10, 1, 7, "ducking-level", "4", 7, 0xB9, 0xE3},
    {10, 1, 8, "", "", 0, 0, -1},
    {10, 5, 0, "", "", 0, 0, -1},
    // Kind 12.
    {12, 1, 0, "monitor-volume", "8", 4, 0xA8, 0xC0},
    {12, 1, 1, "monitor-volume", "6", 4, 0xA6, 0xC0},
    {12, 2, 0, "monitor-volume", "6", 4, 0xA6, 0xC0},  // key 0x200 from another pair
    {12, 1, 2, "record-volume", "4", 5, 0xB4, 0xC2},
    {12, 1, 3, "record-volume", "2", 5, 0xB2, 0xC2},
    {12, 1, 4, "music-volume", "10", 7, 0xCA, 0xC1},
    {12, 1, 5, "music-volume", "8", 7, 0xC8, 0xC1},
    {12, 3, 6, "music-mode", "", 4, 0x87, -1},
    {12, 3, 7, "chat-mode", "", 4, 0x97, -1},
    {12, 3, 8, "ducking-speed", "5", 5, 0xC3, 0xE1},
    {12, 3, 9, "ducking-speed", "3", 5, 0xA3, 0xE1},
    {12, 3, 10, "ducking-threshold", "7", 6, 0xE9, 0xE2},
    {12, 3, 11, "ducking-threshold", "5", 6, 0xC9, 0xE2},
    {12, 3, 12, "ducking-level", "6", 7, 0xD9, 0xE3},
    {12, 3, 13, "ducking-level", "4", 7, 0xB9, 0xE3},
    {12, 3, 2, "", "", 0, 0, -1},  // 0xC00: no effect-type keys in kind 12
    {12, 3, 3, "", "", 0, 0, -1},
    {12, 1, 6, "", "", 0, 0, -1},
    // Kind 11: selectors, the key is b and p the position.
    {11, 6, 2, "", "", 0, 0, -1},
    {11, 9, 0, "music-mode", "", 4, 0x87, -1},
    {11, 9, 1, "chat-mode", "", 4, 0x97, -1},
    {11, 9, 4, "", "", 0, 0, -1},
    {11, 10, 0, "effect-type", "1", 3, 0xC0, 0xA1},
    {11, 10, 15, "effect-type", "16", 3, 0xCF, 0xA1},
    {11, 10, 16, "", "", 0, 0, -1},
    {11, 11, 0, "ducking-speed", "1", 5, 0x83, 0xE1},
    {11, 11, 7, "ducking-speed", "8", 5, 0xF3, 0xE1},
    {11, 11, 8, "", "", 0, 0, -1},
    {11, 12, 2, "ducking-level", "3", 7, 0xA9, 0xE3},
    {11, 12, 8, "", "", 0, 0, -1},
    {11, 13, 7, "ducking-threshold", "8", 6, 0xF9, 0xE2},
    {11, 13, 9, "", "", 0, 0, -1},
    {11, 7, 0, "", "", 0, 0, -1},
    // Other kinds.
    {9, 1, 0, "", "", 0, 0, -1},
    {13, 1, 0, "", "", 0, 0, -1},
};

// The int conversions matter: a std::uint8_t would be streamed as a character, not a number.
void PrintTo(const KeyCase& c, std::ostream* out)
{
    *out << "kind " << int{c.kind} << " b " << int{c.b} << " p " << int{c.p} << " -> " << (*c.box ? c.box : "nothing");
}

class KeyTableTest : public HardwareKeysTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTableTest, Entry)
{
    const KeyCase& c = GetParam();
    // Everything shown is captured first, so that a key without an action can be held to changing
    // nothing at all.
    const auto before = rig.seenAll();
    (void)key(c.kind, c.b, c.p);
    // Checked before the branch because the flag must be free after each kind of entry; if it
    // stayed set, later keys would be dropped.
    EXPECT_FALSE(rig.state.PanelBusy.load());
    if (*c.box == '\0') {
        EXPECT_TRUE(rig.sent().empty());
        EXPECT_EQ(rig.seenAll(), before);
        EXPECT_EQ(rig.state.VoiceBlock.bytes, kReadBlock);
        return;
    }
    std::vector<Sent> expected{voiceSent(committed(c.byte, c.value))};
    // A step or effect selection writes its register after the block, while a work mode has none
    // and is checked by its radios and CurrentMode.
    if (c.reg >= 0) {
        expected.push_back(registerSent(static_cast<std::uint8_t>(c.reg),
                                        static_cast<std::uint8_t>(std::stoi(c.shows))));
        EXPECT_EQ(rig.seen(c.box).text, c.shows);
    } else {
        for (const char* radio : {"music-mode", "chat-mode", "singing-mode"})
            EXPECT_EQ(rig.seen(radio).checked, std::string(radio) == c.box) << radio;
        // Bits 4 to 6 of byte 4 hold the mode: 0x97 shifted right by 4 is 9, and 9 & 7 is 1, chat.
        EXPECT_EQ(rig.state.CurrentMode, (c.value >> 4) & 7);
    }
    EXPECT_EQ(rig.sent(), expected);
}

INSTANTIATE_TEST_SUITE_P(Tables, KeyTableTest, testing::ValuesIn(kKeys));

TEST_F(HardwareKeysTest, SameKeysDifferBetweenKind10And12)
{
    // Key 0x400: ducking speed up in kind 10, record volume up in kind 12.
    EXPECT_EQ(key(10, 1, 2), 0);
    // Both steps count from the read block: speed from 4 to 5, record volume from 3 to 4.
    EXPECT_EQ(key(12, 1, 2), 0);
    EXPECT_EQ(rig.seen("ducking-speed").text, "5");
    EXPECT_EQ(rig.seen("record-volume").text, "4");
    // Key 0x200: nothing in kind 10, monitor down in kind 12.
    rig.clearSent();
    (void)key(10, 1, 1);
    EXPECT_TRUE(rig.sent().empty());
    (void)key(12, 1, 1);
    EXPECT_EQ(rig.seen("monitor-volume").text, "6");
}

TEST_F(HardwareKeysTest, Kind12WorkModeCyclesBothWays)
{
    // Position 6 steps to the next mode and 7 to the previous one, starting from singing (2). The
    // list wraps in both directions: 2 to 0 on the first key, and 0 to 2 on the fifth and the
    // eighth.
    const std::pair<std::uint8_t, const char*> forward[] = {{6, "music-mode"}, {6, "chat-mode"}, {6, "singing-mode"},
                                                             {6, "music-mode"}, {7, "singing-mode"}, {7, "chat-mode"},
                                                             {7, "music-mode"}, {7, "singing-mode"}};
    for (const auto& [p, radio] : forward) {
        rig.clearSent();
        ASSERT_EQ(key(12, 3, p), 0);
        for (const char* r : {"music-mode", "chat-mode", "singing-mode"})
            EXPECT_EQ(rig.seen(r).checked, std::string(r) == radio) << "p " << int{p} << " " << r;
        ASSERT_EQ(rig.sent().size(), 1U);
        // The mask keeps the mode bits and leaves out bit 7 and the monitor volume.
        EXPECT_EQ(rig.sent()[0].data[4] & 0x70, rig.state.CurrentMode << 4);
    }
}

TEST_F(HardwareKeysTest, EffectTypeKeyAt16SendsNothing)
{
    // The block still says effect 3, so the refusal shows that keys, like spin steps, start from
    // the text in the box.
    rig.controls.setText(ControlId::EffectTypeEdit, "16");
    EXPECT_EQ(key(10, 3, 2), 0) << "the key has an action; the step is refused";
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_EQ(rig.seen("effect-type").text, "16");
    rig.controls.setText(ControlId::EffectTypeEdit, "1");
    (void)key(10, 3, 3);
    EXPECT_TRUE(rig.sent().empty());
}

// Shown before the commit, kept and the register written when the device does not acknowledge.
TEST_F(HardwareKeysTest, StepKeyWithoutAcknowledgementKeepsTheValue)
{
    rig.silenceNextAnswer();
    ASSERT_EQ(key(12, 1, 4), 0);
    // A spin step would have left the box at 9 and skipped the register; a key keeps 10 in the
    // box, the block and the register write alike.
    EXPECT_EQ(rig.seen("music-volume").text, "10");
    EXPECT_EQ(rig.state.VoiceBlock[7], 0xCA);
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{voiceSent(committed(7, 0xCA)), registerSent(0xC1, 10)}));
}

TEST_F(HardwareKeysTest, EffectTypeKeyShowsTheAcknowledgedVolumeWithoutAPause)
{
    const std::vector<int> ok = rig.answeredExchange();
    rig.pump.clearSleeps();
    ASSERT_EQ(key(10, 3, 2), 0);
    // Two exchanges back to back, without the sleep of 30 that a spin step of the effect type puts
    // between them.
    EXPECT_EQ(rig.pump.sleeps(), test::joined({ok, ok}));
    EXPECT_EQ(rig.seen("effect-volume").text, "3") << "the device's volume for type 4";
    EXPECT_EQ(rig.state.VoiceBlock[6], 0xD3) << "the block takes the device's volume";
    EXPECT_EQ(rig.state.EffectVolumeTable.bytes(), kPanelTable);

    rig.silenceNextAnswer();
    ASSERT_EQ(key(10, 3, 2), 0);
    EXPECT_EQ(rig.seen("effect-type").text, "5");
    // The device has 6 for type 5, but that would have come with the acknowledgement, so the box
    // still shows the volume of type 4.
    EXPECT_EQ(rig.seen("effect-volume").text, "3") << "no acknowledgement, no volume";
}

TEST_F(HardwareKeysTest, EffectSelectorSelectsOnceOnly)
{
    // Positions count from 0, so 4 selects effect 5, and the block stores it as 4 again.
    ASSERT_EQ(key(11, 10, 4), 0);
    EXPECT_EQ(rig.seen("effect-type").text, "5");
    EXPECT_EQ(rig.state.VoiceBlock[3] & 0x0F, 4);
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{voiceSent(committed(3, 0xC4)), registerSent(0xA1, 5)}));
    EXPECT_EQ(rig.seen("effect-volume").text, "6") << "the device's volume for type 5";

    rig.clearSent();
    (void)key(11, 10, 4);
    // Selecting the current effect again is no action: nothing is sent, and the selector action
    // itself reports -1.
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_EQ(rig.panel.keys().RunSelectorAction(50, 4), -1);
}

TEST_F(HardwareKeysTest, WorkModeSelector3UnchecksAllRadios)
{
    // Position 3 is the one mode without a radio: byte 4 becomes 0x80 + 0x30 + 7 = 0xB7, and no
    // radio may keep a tick that contradicts it.
    ASSERT_EQ(key(11, 9, 3), 0);
    for (const char* r : {"music-mode", "chat-mode", "singing-mode"}) EXPECT_FALSE(rig.seen(r).checked) << r;
    EXPECT_EQ(rig.state.CurrentMode, 3);
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{voiceSent(committed(4, 0xB7))}));
}

TEST_F(HardwareKeysTest, ShiftsOf32BitsGiveNoKey)
{
    // p 23 shifts by 31, the last shift a 32-bit key allows; p 24 would shift by 32 and gives no
    // key.
    EXPECT_EQ(HardwareKeys::stepKey(1, 23), std::optional<std::uint32_t>{0x80000000U});
    EXPECT_EQ(HardwareKeys::stepKey(3, 0), std::optional<std::uint32_t>{0x300U});
    EXPECT_EQ(HardwareKeys::stepKey(1, 24), std::nullopt);
    EXPECT_EQ(HardwareKeys::stepKey(1, 255), std::nullopt);
    // Without the guard the shift itself would be undefined (the sanitizer build reports it).
    for (const std::uint8_t kind : {std::uint8_t{10}, std::uint8_t{12}}) {
        EXPECT_EQ(key(kind, 1, 24), -1);
        EXPECT_EQ(key(kind, 3, 255), -1);
    }
    EXPECT_TRUE(rig.sent().empty());
}

TEST_F(HardwareKeysTest, KeyWhileAHandlerWaitsIsDropped)
{
    // Starts at 0, the result of a key that ran, so the check for -1 also fails if the callback
    // never does.
    int inner = 0;
    rig.at(0, [&] { inner = key(12, 1, 4); });
    ASSERT_EQ(rig.step("monitor-volume", +1), Panel::Outcome::Done);
    EXPECT_EQ(inner, -1);
    // The key is lost for good: music volume is still 9 after the outer step has finished.
    EXPECT_EQ(rig.seen("music-volume").text, "9");
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{voiceSent(committed(4, 0xA8)), registerSent(0xC0, 8)}));
}

TEST_F(HardwareKeysTest, KeyReportFromTheDeviceIsQueuedAndDispatched)
{
    std::vector<BlockBytes> queued;
    // Reports go to this handler instead of being acted on, so the test decides when the key is
    // dispatched and can count what arrived.
    rig.transport.setKeyReportHandler([&](BlockBytes data) { queued.push_back(data); });
    rig.device.sendFromDevice(FirmwareModel::keyReport(12, 1, 0));
    rig.device.sendFromDevice(FirmwareModel::makeDeviceReport(0x6F, BlockBytes{0xFA, 12, 1, 0, 0, 0, 0, 0}));
    rig.pump.dispatchAll();
    ASSERT_EQ(queued.size(), 1U) << "d0 = 0xFA is ignored";
    EXPECT_EQ(rig.panel.keys().DispatchDeviceKey(queued[0]), 0);
    EXPECT_EQ(rig.seen("monitor-volume").text, "8");
}

// A key action waits for the device; state reports that come in meanwhile are shown after it, in
// the order they came.
TEST_F(HardwareKeysTest, StateReportsDuringAKeyActionFollowIt)
{
    // Both reports carry monitor volume 8, the value the key itself sets; with 7 in them, showing
    // them later would undo the step. Music volume 2 and then 4 tells the two apart.
    const BlockBytes first = withByte(withByte(kReadBlock, 4, 0xA8), 7, 0xC2);
    const BlockBytes second = withByte(withByte(kReadBlock, 4, 0xA8), 7, 0xC4);
    std::string musicDuringTheAction;
    rig.at(0, [&] {
        rig.device.sendFromDevice(FirmwareModel::makeDeviceReport(0x42, first));
        rig.device.sendFromDevice(FirmwareModel::makeDeviceReport(0x42, second));
    });
    // Looks at the box after both reports have come in but while the key action is still waiting,
    // so it must find the old 9.
    rig.at(15, [&] { musicDuringTheAction = rig.seen("music-volume").text; });
    ASSERT_EQ(key(12, 1, 0), 0);
    EXPECT_EQ(musicDuringTheAction, "9");
    // The 4 of the second report stays because it is shown last; in the reverse order the box
    // would end at 2.
    EXPECT_EQ(rig.seen("music-volume").text, "4");
    EXPECT_EQ(rig.seen("monitor-volume").text, "8");
    EXPECT_EQ(rig.state.LastDeviceBlock, second);
    EXPECT_EQ(rig.state.VoiceBlock.bytes, second);

    // Afterwards reports are shown at once again.
    rig.device.sendFromDevice(FirmwareModel::makeDeviceReport(0x42, withByte(second, 7, 0xC7)));
    rig.pump.dispatchAll();
    EXPECT_EQ(rig.seen("music-volume").text, "7");
}

}  // namespace
}  // namespace pavona
