/*
 * Exercises the commands and storage behind the panel: sending the settings block, writing single
 * device registers, sending the effect volume table and reading the block back. A typical test
 * fills the shared panel state, calls the parameter model and then looks at the report written to
 * the fake device, the emulated firmware's state, the preset files in a temporary folder or the
 * pauses recorded on the virtual clock. A commit stores the block in the pushed-in presets after a
 * successful exchange, so the storage tests depend on the device answering.
 */
#include "panel/NumericParameters.h"
#include "settings/FactoryValues.h"
#include "settings/HexBlockText.h"
#include "settings/Profile.h"
#include "unit/panel/PanelRig.h"

#include <gtest/gtest.h>

namespace pavona {
namespace {

using test::followedBy;
using test::PanelRig;

// The first byte is not zero and byte 2 has bit 0x40 clear, so both adjustments a commit makes are
// visible: 0xAB goes out as 0x00 and 0x22 as 0x62. The bytes all differ, which exposes a swap.
const BlockBytes kSomeBlock = {0xAB, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};

class ParameterModelTest : public testing::Test {
protected:
    PanelRig rig;

    // Reads the preset's file directly instead of asking the model, so the tests see what was
    // really written.
    [[nodiscard]] std::string storedVoice(int preset) const
    {
        return readProfileString(rig.files.presetFilePath(preset), "setting", "settingToVoice");
    }
};

// The exact bytes each command puts on the wire (worked by hand, check byte included).
TEST_F(ParameterModelTest, CommandBytes)
{
    rig.state.VoiceBlock.bytes = kSomeBlock;
    // The command is in report byte 2, the eight data bytes are in 7 to 14 and the check byte
    // comes last.
    ASSERT_EQ(rig.model.CommitVoiceBlock(), 0);
    EXPECT_EQ(rig.lastCommandReport(), (Report{0x00, 0x00, 0x60, 0x00, 0x00, 0x0C, 0x45, 0x00, 0x11, 0x62, 0x33,
                                               0x44, 0x55, 0x66, 0x77, 0x83}));

    // The check byte brings the sum of the report to 0x50 modulo 256. Here 0x6E + 0x0C + 0x45 +
    // 0x04 + 0xC0 + 0x0E is 0x191, and adding 0xBF gives 0x250.
    EXPECT_TRUE(rig.model.WriteDeviceRegister(DeviceRegister::MonitorVolume, 14));
    EXPECT_EQ(rig.lastCommandReport(), (Report{0x00, 0x00, 0x6E, 0x00, 0x00, 0x0C, 0x45, 0x00, 0x04, 0xC0, 0x0E,
                                               0x00, 0x00, 0x00, 0x00, 0xBF}));

    rig.state.EffectVolumeTable.setBytes(kFactoryEffectVolumeTable);
    EXPECT_TRUE(rig.model.SendEffectVolumeTable());
    EXPECT_EQ(rig.lastCommandReport(), (Report{0x00, 0x00, 0x7D, 0x00, 0x00, 0x0C, 0x45, 0xC8, 0x69, 0xAC, 0xCE,
                                               0xCD, 0x8A, 0x67, 0xBA, 0x5F}));

    EXPECT_TRUE(rig.model.ReadVoiceBlock());
    EXPECT_EQ(rig.lastCommandReport(), (Report{0x00, 0x00, 0x41, 0x00, 0x00, 0x0C, 0x45, 0x01, 0x00, 0x00, 0x00,
                                               0x00, 0x00, 0x00, 0x00, 0xBD}));
    // Four calls and four command reports: none of them repeated its command or sent an extra one.
    EXPECT_EQ(rig.commandReports().size(), 4U);
}

TEST_F(ParameterModelTest, RawSendsKeepB0)
{
    EXPECT_TRUE(rig.model.sendVoiceBlockBytes(kFactoryVoiceBlockSent));
    const Report sent = *rig.lastCommandReport();
    EXPECT_EQ(sent[2], 0x60);
    // CommitVoiceBlock would have put 0x00 here; the raw send passes the first byte on as given.
    EXPECT_EQ(sent[7], 0x80);
    EXPECT_EQ(rig.state.VoiceBlock.bytes, BlockBytes{}) << "a raw send leaves the panel's block alone";
    EXPECT_TRUE(rig.model.sendEffectTableBytes(kFactoryEffectVolumeTable));
    EXPECT_EQ(rig.device.model().effectTable(), kFactoryEffectVolumeTable);
}

class CommitStoredText : public ParameterModelTest, public testing::WithParamInterface<std::uint8_t> {};

TEST_P(CommitStoredText, AlwaysBeginsWith00)
{
    rig.pushIn(1);
    rig.state.VoiceBlock.bytes = kSomeBlock;
    // The zero first byte is applied to the copy that is sent and stored, not to the panel's
    // block, so each of the four starting values has to survive the commit.
    rig.state.VoiceBlock[0] = GetParam();
    ASSERT_EQ(rig.model.CommitVoiceBlock(), 0);
    EXPECT_EQ(storedVoice(1), "0011623344556677");
    EXPECT_EQ(rig.lastCommandReport()->at(7), 0x00);
    EXPECT_EQ(rig.state.VoiceBlock[0], GetParam()) << "the panel's B0 stays as it was";
}

INSTANTIATE_TEST_SUITE_P(B0, CommitStoredText, testing::Values(0x00, 0x01, 0x80, 0xFF));

TEST_F(ParameterModelTest, CommitFlagIsSetAndStaysSet)
{
    rig.state.VoiceBlock.bytes = BlockBytes{};
    ASSERT_EQ(rig.model.CommitVoiceBlock(), 0);
    // Unlike the zero first byte, the commit flag is written into the panel's own block. Bit 0x40
    // of byte 2 therefore stays set for later commits.
    EXPECT_EQ(rig.state.VoiceBlock[2], 0x40);
    EXPECT_EQ(rig.lastCommandReport()->at(9), 0x40);

    rig.state.VoiceBlock.set(VoiceField::MonitorVolume, 3);
    ASSERT_EQ(rig.model.CommitVoiceBlock(), 0);
    EXPECT_EQ(rig.lastCommandReport()->at(9), 0x40);
    // Report byte 11 is block byte 4, whose low nibble holds the monitor volume.
    EXPECT_EQ(rig.lastCommandReport()->at(11), 0x03);
    EXPECT_EQ(rig.state.VoiceBlock.get(VoiceField::CommitFlag), 1U);
}

TEST_F(ParameterModelTest, EnglishSendsButStoresNothing)
{
    rig.language = LanguageState::of(Language::English);
    // With a preset pushed in, the language is the one thing that can keep the file from being
    // written.
    rig.pushIn(1);
    rig.state.VoiceBlock.bytes = kSomeBlock;
    EXPECT_EQ(rig.model.CommitVoiceBlock(), 0);
    EXPECT_EQ(rig.commandReports().size(), 1U);
    EXPECT_EQ(rig.device.model().block()[1], 0x11);
    EXPECT_TRUE(test::fileNames(rig.folder.path()).empty());
}

TEST_F(ParameterModelTest, TraditionalChineseStores)
{
    rig.language = LanguageState::of(Language::TraditionalChinese);
    rig.pushIn(4);
    rig.state.VoiceBlock.bytes = kSomeBlock;
    EXPECT_EQ(rig.model.CommitVoiceBlock(), 0);
    EXPECT_EQ(storedVoice(4), "0011623344556677");
}

TEST_F(ParameterModelTest, TwoPushedInPresetsBothWritten)
{
    // Each pushed-in box gets the block; the commit does not stop at the first one it finds.
    rig.pushIn(2);
    rig.pushIn(3);
    rig.state.VoiceBlock.bytes = kSomeBlock;
    ASSERT_EQ(rig.model.CommitVoiceBlock(), 0);
    EXPECT_EQ(test::fileNames(rig.folder.path()), (std::set<std::string>{"UserConfig_2.ini", "UserConfig_3.ini"}));
    EXPECT_EQ(storedVoice(2), "0011623344556677");
    EXPECT_EQ(storedVoice(3), "0011623344556677");
}

TEST_F(ParameterModelTest, NonePushedInWritesNothing)
{
    rig.state.VoiceBlock.bytes = kSomeBlock;
    // Having no preset to store to is not a failure: the block is sent and the result is still 0.
    EXPECT_EQ(rig.model.CommitVoiceBlock(), 0);
    EXPECT_EQ(rig.commandReports().size(), 1U);
    EXPECT_TRUE(test::fileNames(rig.folder.path()).empty());
}

TEST_F(ParameterModelTest, CommitWithinTheExchangeAddsNoPause)
{
    rig.state.VoiceBlock.bytes = kSomeBlock;
    // A bare send of the same data gives the transport's own pauses, so the comparison holds
    // whatever those are and fails just for a pause the model adds.
    const std::vector<int> bare = rig.bareSendSleeps(0x60, command::voiceBlockData(rig.state.VoiceBlock.bytes));
    const std::vector<int> commit = rig.sleepsOf([&] { EXPECT_EQ(rig.model.CommitVoiceBlock(), 0); });
    EXPECT_EQ(commit, bare);
}

TEST_F(ParameterModelTest, FailedCommitPauses5msAndStoresNothing)
{
    rig.pushIn(1);
    // Different from the text the commit would store, so an unwanted write could not go unnoticed.
    writeProfileString(rig.files.presetFilePath(1), "setting", "settingToVoice", "0f0f4f15bc2c2c3e");
    rig.state.VoiceBlock.bytes = kSomeBlock;
    // Set beforehand because the commit sets it anyway; the bare send then carries the same bytes
    // as the commit it is compared with.
    rig.state.VoiceBlock.set(VoiceField::CommitFlag, 1);
    rig.silenceNextAnswer();
    const std::vector<int> bare = rig.bareSendSleeps(0x60, command::voiceBlockData(rig.state.VoiceBlock.bytes));

    // The fault covers one answer and the bare send has used it up, so it is set again for the
    // commit.
    rig.silenceNextAnswer();
    const std::vector<int> commit = rig.sleepsOf([&] { EXPECT_EQ(rig.model.CommitVoiceBlock(), -1); });
    EXPECT_EQ(commit, followedBy(bare, {5}));
    EXPECT_EQ(storedVoice(1), "0f0f4f15bc2c2c3e");
}

TEST_F(ParameterModelTest, RegisterWritePausesOnlyAfterAFailure)
{
    // 0xC1 is the register behind MusicVolume, so the bare send and the model's write carry the
    // same data.
    const BlockBytes data = command::registerWriteData(0xC1, 7);
    const std::vector<int> bareOk = rig.bareSendSleeps(0x6E, data);
    EXPECT_EQ(rig.sleepsOf([&] { EXPECT_TRUE(rig.model.WriteDeviceRegister(DeviceRegister::MusicVolume, 7)); }),
              bareOk);

    rig.silenceNextAnswer();
    const std::vector<int> bareFail = rig.bareSendSleeps(0x6E, data);
    rig.silenceNextAnswer();
    EXPECT_EQ(rig.sleepsOf([&] { EXPECT_FALSE(rig.model.WriteDeviceRegister(DeviceRegister::MusicVolume, 7)); }),
              followedBy(bareFail, {5}));
}

TEST_F(ParameterModelTest, EffectTablePauses)
{
    rig.state.EffectVolumeTable.setBytes(kFactoryEffectVolumeTable);
    const std::vector<int> bareOk = rig.bareSendSleeps(0x7D, kFactoryEffectVolumeTable);
    // The table send pauses 50 ms even when it succeeds, unlike the commit and the register write.
    EXPECT_EQ(rig.sleepsOf([&] { EXPECT_TRUE(rig.model.SendEffectVolumeTable()); }), followedBy(bareOk, {50}));
    EXPECT_EQ(rig.device.model().effectTable(), kFactoryEffectVolumeTable);

    rig.silenceNextAnswer();
    const std::vector<int> bareFail = rig.bareSendSleeps(0x7D, kFactoryEffectVolumeTable);
    rig.silenceNextAnswer();
    // A failure adds 10 ms before the usual 50, and the order of the two counts in the comparison.
    EXPECT_EQ(rig.sleepsOf([&] { EXPECT_FALSE(rig.model.SendEffectVolumeTable()); }), followedBy(bareFail, {10, 50}));
}

// Every value of every numeric parameter: the block holds the field encoding (one lower for the
// effect type and ducking values), the register write carries the value as shown, and the
// emulator's firmware ends up with both.
TEST_F(ParameterModelTest, RegisterWritesCarryShownValues)
{
    struct Row {
        VoiceField field;
        std::uint8_t reg;
        int min, max;
        std::size_t byte;
        std::uint8_t mask;
        unsigned shift;
        int offset;  // shown value minus stored field
    };
    const Row rows[] = {
        {VoiceField::MonitorVolume, 0xC0, 0, 15, 4, 0x0F, 0, 0},
        {VoiceField::MusicVolume, 0xC1, 0, 15, 7, 0x0F, 0, 0},
        {VoiceField::RecordVolume, 0xC2, 0, 15, 5, 0x0F, 0, 0},
        {VoiceField::EffectType, 0xA1, 1, 16, 3, 0x0F, 0, 1},
        {VoiceField::EffectVolume, 0xC4, 0, 15, 6, 0x0F, 0, 0},
        {VoiceField::DuckingThreshold, 0xE2, 1, 8, 6, 0x70, 4, 1},
        {VoiceField::DuckingSpeed, 0xE1, 1, 8, 5, 0x70, 4, 1},
        {VoiceField::DuckingLevel, 0xE3, 1, 8, 7, 0x70, 4, 1},
    };
    // The rows are written out by hand, independent of kNumericParameters. This check makes a
    // parameter added there fail until it has a row here.
    ASSERT_EQ(std::size(rows), kNumericParameters.size());
    rig.state.VoiceBlock.bytes = kFactoryVoiceBlockSaved;
    for (const Row& r : rows) {
        const NumericParameter* p = numericParameterOf(r.field);
        ASSERT_NE(p, nullptr) << static_cast<int>(r.field);
        EXPECT_EQ(p->minValue, r.min);
        EXPECT_EQ(p->maxValue, r.max);
        for (int value = r.min; value <= r.max; ++value) {
            SCOPED_TRACE(testing::Message() << "register " << std::hex << int{r.reg} << std::dec << " = " << value);
            // setShown takes the value as the user sees it. Ducking threshold 8 is stored as 7 in
            // bits 4 to 6, and effect type 16 as 15, the most its nibble can hold.
            rig.state.VoiceBlock.setShown(r.field, value);
            ASSERT_EQ(rig.model.CommitVoiceBlock(), 0);
            // The commit's report carries block byte k at report byte 7 + k.
            const Report commit = *rig.lastCommandReport();
            EXPECT_EQ(static_cast<int>((commit[7 + r.byte] & r.mask) >> r.shift), value - r.offset);
            // The commit's report was copied before this write, because lastCommandReport() now
            // returns the register write instead.
            ASSERT_TRUE(rig.model.WriteDeviceRegister(p->reg, static_cast<std::uint8_t>(value)));
            const Report sent = *rig.lastCommandReport();
            EXPECT_EQ(sent[9], r.reg);
            EXPECT_EQ(sent[10], value);
            EXPECT_EQ(rig.device.model().registerValue(r.reg), value);
            const BlockBytes block = rig.device.model().block();
            // The firmware's block is checked after the register write, not after the commit: for
            // the effect volume a commit alone does not decide what the firmware keeps.
            EXPECT_EQ(static_cast<int>((block[r.byte] & r.mask) >> r.shift), value - r.offset);
        }
    }
}

TEST_F(ParameterModelTest, ReadVoiceBlockGivesTheDevicesBlock)
{
    const BlockBytes deviceBlock = {0x00, 0x80, 0xC0, 0x94, 0x1A, 0xB3, 0x5C, 0xE1};
    rig.device.model().setState(FirmwareState{deviceBlock, kFactoryEffectVolumeTable});
    ASSERT_TRUE(rig.model.ReadVoiceBlock());
    EXPECT_EQ(rig.model.replyRecord()[0], 0x01);
    // Compared with the firmware's current block rather than with the constant it was given, since
    // that is what a read returns.
    EXPECT_EQ(rig.model.replyData(), rig.device.model().block());
    EXPECT_EQ(rig.state.VoiceBlock.bytes, BlockBytes{}) << "reading does not take the block in";
}

TEST_F(ParameterModelTest, ReadVoiceBlockRefusedWithoutDevice)
{
    // With the link closed the read has to fail before anything is written, not time out after a
    // send.
    rig.link.DeviceOpen = false;
    EXPECT_FALSE(rig.model.ReadVoiceBlock());
    EXPECT_TRUE(rig.commandReports().empty());
}

TEST_F(ParameterModelTest, StoreEffectVolumesWritesTheTableToSelectedPresets)
{
    rig.state.EffectVolumeTable.setBytes(kFactoryEffectVolumeTable);
    // Each effect has one nibble. Effect 16 is the high nibble of the last byte, so volume 3 turns
    // 0xBA into 0x3A, the end of the text expected below.
    rig.state.EffectVolumeTable.SetEffectVolume(16, 3);
    rig.model.StoreEffectVolumes();
    // No preset is pushed in yet, so the first call must not create a file.
    EXPECT_TRUE(test::fileNames(rig.folder.path()).empty());

    rig.pushIn(2);
    rig.pushIn(4);
    rig.model.StoreEffectVolumes();
    for (const int preset : {2, 4})
        EXPECT_EQ(test::readFile(rig.files.presetFilePath(preset)), "[setting]\nsettingToXiaoguo=c869accecd8a673a\n");
    EXPECT_TRUE(rig.commandReports().empty()) << "storing sends nothing";
}

// The emulator's firmware takes the commit, answers with its own block after the change, and
// the answer stays reachable for the callers that read the device's effect volume from d6.
TEST_F(ParameterModelTest, CommitAcknowledgedByTheFirmwareEndToEnd)
{
    rig.pushIn(1);
    ASSERT_TRUE(rig.model.ReadVoiceBlock());
    // A read leaves the panel's block alone, so the test takes the reply over by hand before
    // changing fields.
    rig.state.VoiceBlock.bytes = rig.model.replyData();
    EXPECT_EQ(rig.state.VoiceBlock.bytes, kFactoryVoiceBlockSaved);

    rig.state.VoiceBlock.setShown(VoiceField::EffectType, 5);
    rig.state.VoiceBlock.set(VoiceField::EffectVolume, 3);
    rig.state.VoiceBlock.set(VoiceField::MonitorVolume, 7);
    rig.state.VoiceBlock.set(VoiceField::MicOn, 0);
    ASSERT_EQ(rig.model.CommitVoiceBlock(), 0);

    const BlockBytes sent = command::voiceBlockData(rig.state.VoiceBlock.bytes);
    const BlockBytes device = rig.device.model().block();
    // 0xE0 is the commit's command byte 0x60 with bit 7 set.
    EXPECT_EQ(rig.model.replyRecord()[0], 0xE0);
    EXPECT_EQ(rig.model.replyData(), device);
    EXPECT_EQ(rig.model.acknowledgedEffectVolume(), rig.device.model().storedEffectVolume(5));
    for (std::size_t i = 0; i < 8; ++i) {
        // Byte 6 is left out because its low nibble is the effect volume: the firmware answers
        // with the volume it keeps for effect 5, not with the 3 sent here. The high nibble is
        // checked after the loop.
        if (i == 6) continue;
        EXPECT_EQ(device[i], sent[i]) << i;
    }
    EXPECT_EQ(device[6] & 0xF0, sent[6] & 0xF0);
    EXPECT_EQ(VoiceBlock{device}.shown(VoiceField::EffectType), 5);
    EXPECT_EQ(VoiceBlock{device}.get(VoiceField::MicOn), 0U);
    // The preset gets the block as sent, so its effect volume is the panel's 3 whatever the device
    // answered.
    EXPECT_EQ(storedVoice(1), toHexBlockText(sent));
    EXPECT_EQ(storedVoice(1).substr(0, 2), "00");
}

}  // namespace
}  // namespace pavona
