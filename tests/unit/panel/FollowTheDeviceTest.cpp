// Paths on which the device ends up with something else than the panel sent: a new effect type
// brings out the device's own volume for it, a table the device takes brings out the table's.
// The panel shows what the device holds and keeps it for the next commit.
#include "settings/Profile.h"
#include "unit/panel/PanelLogicRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace pavona {
namespace {

using test::kDeviceBlock;
using test::kDeviceTable;
using test::kPanelTable;
using test::PanelLogicRig;
using test::Sent;
using test::voiceSent;
using test::withByte;
using Outcome = Panel::Outcome;

class FollowTheDeviceTest : public testing::Test {
public:
    // kDeviceBlock runs effect 3; the device's own table keeps 1 for effect 2, 3 for effect 4,
    // 6 for effect 5 and 8 for effect 7; the panel's table keeps 9 for effect 3.
    void SetUp() override { rig.readBack(kDeviceBlock, kDeviceTable, kPanelTable); }

    int key(std::uint8_t kind, std::uint8_t b, std::uint8_t p)
    {
        return rig.panel.keys().DispatchDeviceKey(BlockBytes{0x00, kind, b, p, 0, 0, 0, 0});
    }
    void knob(FirmwareModel::Knob k, int value)
    {
        rig.device.sendFromDevice(rig.device.model().turnKnob(k, value));
        rig.pump.dispatchAll();
    }
    int deviceEffectVolume() { return rig.device.model().block()[6] & 0x0F; }

    PanelLogicRig rig;
};

struct EffectTypeChange {
    const char* what;
    std::function<void(FollowTheDeviceTest&)> change;
    const char* type;
    int volume;  // the device's own for that type
};

class EffectTypeChangeTest : public FollowTheDeviceTest, public testing::WithParamInterface<EffectTypeChange> {};

const EffectTypeChange kEffectTypeChanges[] = {
    {"spin up", [](FollowTheDeviceTest& t) { (void)t.rig.step("effect-type", +1); }, "4", 3},
    {"spin down", [](FollowTheDeviceTest& t) { (void)t.rig.step("effect-type", -1); }, "2", 1},
    {"typed", [](FollowTheDeviceTest& t) { (void)t.rig.panel.enter(*controlNamed("effect-type"), "5"); }, "5", 6},
    {"key 26", [](FollowTheDeviceTest& t) { (void)t.key(10, 3, 2); }, "4", 3},
    {"key 27", [](FollowTheDeviceTest& t) { (void)t.key(10, 3, 3); }, "2", 1},
    {"selector 50", [](FollowTheDeviceTest& t) { (void)t.key(11, 10, 6); }, "7", 8},
};

// Any later commit, a mute click or the device's mode selector, carries the device's volume.
TEST_P(EffectTypeChangeTest, LaterCommitsKeepTheDevicesVolume)
{
    const EffectTypeChange& c = GetParam();
    c.change(*this);
    EXPECT_EQ(rig.seen("effect-type").text, c.type);
    EXPECT_EQ(rig.seen("effect-volume").text, std::to_string(c.volume));
    EXPECT_EQ(rig.state.VoiceBlock.get(VoiceField::EffectVolume), static_cast<unsigned>(c.volume));
    EXPECT_EQ(deviceEffectVolume(), c.volume);

    rig.clearSent();
    ASSERT_EQ(rig.click("record-mute"), Outcome::Done);
    ASSERT_EQ(rig.sent().size(), 1U);
    EXPECT_EQ(rig.sent()[0].data[6], 0xD0 | c.volume);
    EXPECT_EQ(deviceEffectVolume(), c.volume);
    ASSERT_EQ(key(11, 9, 0), 0);  // the device's own mode selector: music
    EXPECT_EQ(deviceEffectVolume(), c.volume);
    EXPECT_EQ(rig.seen("effect-volume").text, std::to_string(c.volume));
}

INSTANTIATE_TEST_SUITE_P(Paths, EffectTypeChangeTest, testing::ValuesIn(kEffectTypeChanges),
                         [](const testing::TestParamInfo<EffectTypeChange>& param) {
                             std::string name = param.param.what;
                             std::erase(name, ' ');
                             return name;
                         });

// The factory block names effect 1: a device that ran another effect takes its table's volume
// for effect 1 (8), one that ran effect 1 already keeps the block's 13. The file gets the
// factory block either way.
TEST_F(FollowTheDeviceTest, FactoryResetShowsTheVolumeTheDeviceEndsWith)
{
    const std::pair<std::uint8_t, const char*> cases[] = {{0xC2, "8"}, {0xC0, "13"}};
    for (const auto& [b3, volume] : cases) {
        SCOPED_TRACE(volume);
        rig.readBack(withByte(kDeviceBlock, 3, b3), kDeviceTable, kPanelTable);
        rig.pushIn(4);
        ASSERT_EQ(rig.click("factory-reset"), Outcome::Done);
        EXPECT_EQ(rig.seen("effect-type").text, "1");
        EXPECT_EQ(rig.seen("effect-volume").text, volume);
        EXPECT_EQ(std::to_string(deviceEffectVolume()), volume);
        EXPECT_EQ(rig.state.LastDeviceBlock, rig.device.model().block());
        EXPECT_EQ(rig.presetValue(4, "settingToVoice"), "00008080adbd2dfd");

        rig.clearSent();
        ASSERT_EQ(rig.step("monitor-volume", -1), Outcome::Done);
        EXPECT_EQ(std::to_string(rig.sent().at(0).data[6] & 0x0F), volume) << "the next commit keeps it";
        EXPECT_EQ(std::to_string(deviceEffectVolume()), volume);
    }
}

// A table without a voice block (a preset file from the first start, or a record whose voice
// text is spoilt): the device takes the table and runs its volume for the current effect.
TEST_F(FollowTheDeviceTest, TableAloneBringsOutItsVolume)
{
    const std::function<void()> tablesAlone[] = {
        [this] {
            writeProfileString(rig.files.presetFilePath(3), "setting", "settingToXiaoguo", "c86caccecd8a67ba");
            EXPECT_EQ(rig.click("preset-3"), Outcome::Refused);
        },
        [this] {
            PresetRecord record{};
            std::memcpy(record.data() + kPresetRecordVoiceOffset, "0000808084bd2df", 15);
            std::memcpy(record.data() + kPresetRecordEffectOffset, "c86caccecd8a67ba", 16);
            EXPECT_EQ(rig.panel.presets().OnPresetRecord(record), -1);
        },
    };
    for (const auto& tableAlone : tablesAlone) {
        rig.readBack(kDeviceBlock, kDeviceTable, kPanelTable);
        ASSERT_EQ(rig.seen("effect-volume").text, "9");
        const auto before = rig.seenAll();
        tableAlone();
        EXPECT_EQ(deviceEffectVolume(), 12) << "the table's volume for effect 3";
        EXPECT_EQ(rig.seen("effect-volume").text, "12");
        EXPECT_EQ(rig.state.VoiceBlock.get(VoiceField::EffectVolume), 12U);
        EXPECT_EQ(rig.state.LastDeviceBlock, rig.device.model().block());
        for (const auto& [name, seen] : rig.seenAll()) {
            if (name == "effect-volume" || name.rfind("preset-", 0) == 0) continue;
            EXPECT_EQ(seen, before.at(name)) << name;
        }

        rig.clearSent();
        ASSERT_EQ(rig.click("mic-mute"), Outcome::Done);
        EXPECT_EQ(rig.sent().at(0).data[6], 0xDC);
    }
}

// The device's next report is told apart from what the last commit left on it: a knob turned
// back to the value the panel had before is shown.
TEST_F(FollowTheDeviceTest, ReportsAfterACommitAreToldApartFromIt)
{
    using Knob = FirmwareModel::Knob;
    ASSERT_EQ(rig.step("monitor-volume", +1), Outcome::Done);
    knob(Knob::MonitorVolume, 7);
    EXPECT_EQ(rig.seen("monitor-volume").text, "7");

    ASSERT_EQ(rig.panel.enter(*controlNamed("music-volume"), "12"), Outcome::Done);
    knob(Knob::MusicVolume, 9);
    EXPECT_EQ(rig.seen("music-volume").text, "9");

    ASSERT_EQ(rig.step("effect-type", +1), Outcome::Done);  // the device's 3 for effect 4
    knob(Knob::EffectVolume, 9);
    EXPECT_EQ(rig.seen("effect-volume").text, "9");

    ASSERT_EQ(rig.click("chat-mode"), Outcome::Done);
    knob(Knob::WorkMode, 2);
    EXPECT_TRUE(rig.seen("singing-mode").checked);
    EXPECT_FALSE(rig.seen("chat-mode").checked);
    EXPECT_EQ(rig.state.LastDeviceBlock, rig.device.model().block());
}

// With the microphone passing straight through, a mode key still moves the mode; the device's
// next report brings the panel back to singing, shown, in its block and for the mode keys.
TEST_F(FollowTheDeviceTest, PassThroughReportShowsSingingAgain)
{
    ASSERT_EQ(rig.select("mic-mode", 2), Outcome::Done);
    ASSERT_EQ(key(12, 3, 7), 0);  // previous mode: chat
    ASSERT_TRUE(rig.seen("chat-mode").checked);
    knob(FirmwareModel::Knob::MonitorVolume, 5);
    EXPECT_EQ(rig.seen("monitor-volume").text, "5");
    EXPECT_TRUE(rig.seen("singing-mode").checked);
    EXPECT_FALSE(rig.seen("chat-mode").checked);
    EXPECT_EQ(rig.state.CurrentMode, 2);

    rig.clearSent();
    ASSERT_EQ(rig.click("mic-mute"), Outcome::Done);
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{voiceSent({0x00, 0x85, 0xDF, 0x62, 0xA5, 0xB3, 0xD9, 0xC9})}))
        << "singing, microphone 3 passing through, muted";
}

}  // namespace
}  // namespace pavona
