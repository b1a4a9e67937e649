/*
 * Checks the layout of the 8-byte voice block, the numbers the panel shows for its fields and the
 * table that ties each value box to a field and a device register. A field has a stored value, its
 * raw bits, and a shown one, which for the effect type and the three ducking values is one higher.
 * The tests decode the factory block first, then write every field over several bit patterns, and
 * finish with the parameter table.
 */
#include "panel/NumericParameters.h"
#include "panel/VoiceBlock.h"
#include "settings/FactoryValues.h"

#include <gtest/gtest.h>

namespace pavona {
namespace {

struct Decoded {
    VoiceField field;
    // The raw bits, as get returns them.
    unsigned stored;
    // The number for the screen, as shown returns it. Byte 5 of the factory block is 0xBD: record
    // volume 13 is shown as it is, while the ducking speed stored as 3 is shown as 4.
    int shown;
};

// The factory block as the panel shows it: ducking off, stereo mix on, nothing muted, all
// microphones, effect type 1, singing, volumes 13, ducking threshold 3, speed 4, level 8.
const Decoded kFactoryFields[] = {
    {VoiceField::B0, 0x00, 0x00},
    {VoiceField::B1Reserved, 0, 0},
    {VoiceField::DuckingEnable, 0, 0},
    {VoiceField::B2Reserved, 0, 0},
    {VoiceField::CommitFlag, 0, 0},
    {VoiceField::StereoMix, 1, 1},
    {VoiceField::EffectType, 0, 1},
    {VoiceField::MicMode, 0, 0},
    {VoiceField::B3Reserved, 0, 0},
    {VoiceField::MicOn, 1, 1},
    {VoiceField::MonitorVolume, 13, 13},
    {VoiceField::WorkMode, 2, 2},
    {VoiceField::MonitorOn, 1, 1},
    {VoiceField::RecordVolume, 13, 13},
    {VoiceField::DuckingSpeed, 3, 4},
    {VoiceField::RecordOn, 1, 1},
    {VoiceField::EffectVolume, 13, 13},
    {VoiceField::DuckingThreshold, 2, 3},
    {VoiceField::B6Reserved, 0, 0},
    {VoiceField::MusicVolume, 13, 13},
    {VoiceField::DuckingLevel, 7, 8},
    {VoiceField::MusicOn, 1, 1},
};

TEST(VoiceBlock, FactoryBlockDecodesFieldByField)
{
    // A field added to the block without a row here stops the build.
    static_assert(std::size(kFactoryFields) == kVoiceFieldCount, "every field is checked");
    const VoiceBlock block{kFactoryVoiceBlockSaved};
    for (const Decoded& d : kFactoryFields) {
        EXPECT_EQ(block.get(d.field), d.stored) << static_cast<int>(d.field);
        EXPECT_EQ(block.shown(d.field), d.shown) << static_cast<int>(d.field);
    }
}

TEST(VoiceBlock, FactoryBlockSentDiffersOnlyInB0)
{
    VoiceBlock sent{kFactoryVoiceBlockSent};
    EXPECT_EQ(sent.get(VoiceField::B0), 0x80U);
    // Clears the one byte that may differ, so the comparison covers the other seven.
    sent.set(VoiceField::B0, 0);
    EXPECT_EQ(sent.bytes, kFactoryVoiceBlockSaved);
}

struct FieldPlace {
    VoiceField field;
    std::size_t byte;
    // Position of the field's lowest bit within its byte.
    unsigned shift;
    unsigned width;
    std::uint8_t mask;  // the same place once more, as the byte's bits
};

// Where each field sits, from the layout of the device's settings record.
const FieldPlace kFieldPlaces[] = {
    {VoiceField::B0, 0, 0, 8, 0xFF},
    {VoiceField::B1Reserved, 1, 0, 7, 0x7F},
    {VoiceField::DuckingEnable, 1, 7, 1, 0x80},
    {VoiceField::B2Reserved, 2, 0, 6, 0x3F},
    {VoiceField::CommitFlag, 2, 6, 1, 0x40},
    {VoiceField::StereoMix, 2, 7, 1, 0x80},
    {VoiceField::EffectType, 3, 0, 4, 0x0F},
    {VoiceField::MicMode, 3, 4, 2, 0x30},
    {VoiceField::B3Reserved, 3, 6, 1, 0x40},
    {VoiceField::MicOn, 3, 7, 1, 0x80},
    {VoiceField::MonitorVolume, 4, 0, 4, 0x0F},
    {VoiceField::WorkMode, 4, 4, 3, 0x70},
    {VoiceField::MonitorOn, 4, 7, 1, 0x80},
    {VoiceField::RecordVolume, 5, 0, 4, 0x0F},
    {VoiceField::DuckingSpeed, 5, 4, 3, 0x70},
    {VoiceField::RecordOn, 5, 7, 1, 0x80},
    {VoiceField::EffectVolume, 6, 0, 4, 0x0F},
    {VoiceField::DuckingThreshold, 6, 4, 3, 0x70},
    {VoiceField::B6Reserved, 6, 7, 1, 0x80},
    {VoiceField::MusicVolume, 7, 0, 4, 0x0F},
    {VoiceField::DuckingLevel, 7, 4, 3, 0x70},
    {VoiceField::MusicOn, 7, 7, 1, 0x80},
};

// Each field writes exactly its own bits, for every value it can hold and for values too wide,
// and reads back from exactly those bits.
TEST(VoiceBlock, EveryFieldSitsAtItsBits)
{
    // Ties the table's length to the number of fields, so a new field cannot go without a place.
    static_assert(std::size(kFieldPlaces) == kVoiceFieldCount, "every field is placed");
    // All clear shows bits set by mistake, all set shows bits cleared by mistake, and the mixed
    // bytes show bits that move.
    const BlockBytes patterns[] = {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                                   {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                   {0x5A, 0xA5, 0x3C, 0xC3, 0x69, 0x96, 0x0F, 0xF0}};
    for (const FieldPlace& f : kFieldPlaces) {
        SCOPED_TRACE(static_cast<int>(f.field));
        // A width of 3 at shift 4 gives 7 << 4 = 0x70. A slip in one column is caught here, before
        // it could be blamed on VoiceBlock.
        ASSERT_EQ(((1U << f.width) - 1U) << f.shift, f.mask);  // the table's own two columns agree
        for (const BlockBytes& pattern : patterns) {
            EXPECT_EQ(VoiceBlock{pattern}.get(f.field), (pattern[f.byte] & f.mask) >> f.shift);
            // Runs to twice the field's range, so half of the values are too wide: a 4-bit field
            // is tried with 0 to 31.
            for (unsigned value = 0; value < (1U << f.width) * 2; ++value) {
                VoiceBlock block{pattern};
                block.set(f.field, value);
                // Only the low bits of a value that is too wide are kept; 0x1A in a 4-bit field
                // leaves 0xA.
                const unsigned kept = value & ((1U << f.width) - 1U);
                EXPECT_EQ(block.get(f.field), kept);
                EXPECT_EQ(block[f.byte] & f.mask, kept << f.shift) << "value " << value;
                for (std::size_t i = 0; i < 8; ++i) {
                    // In the field's own byte, compares only the bits outside the mask; in the
                    // other seven bytes, all of them.
                    const unsigned outside = i == f.byte ? static_cast<unsigned>(~f.mask & 0xFFU) : 0xFFU;
                    EXPECT_EQ(block[i] & outside, pattern[i] & outside) << "value " << value << " byte " << i;
                }
            }
        }
    }
}

TEST(VoiceBlock, ShownValuesCarryTheOffset)
{
    VoiceBlock block{};
    // 16 is stored as 15, which fills the low nibble; without the offset it would need a fifth
    // bit.
    block.setShown(VoiceField::EffectType, 16);
    EXPECT_EQ(block[3], 0x0F);
    block.setShown(VoiceField::DuckingLevel, 8);
    // 8 is stored as 7, and 7 << 4 is 0x70.
    EXPECT_EQ(block[7], 0x70);
    block.setShown(VoiceField::DuckingThreshold, 1);
    EXPECT_EQ(block.get(VoiceField::DuckingThreshold), 0U);
    block.setShown(VoiceField::MonitorVolume, 9);
    // The monitor volume has no offset, so 9 is stored as 9.
    EXPECT_EQ(block[4], 0x09);
    // Out of range: stays inside the field, the neighbours keep their bits.
    block.setShown(VoiceField::DuckingSpeed, 0);
    // 0 less the offset is -1, whose low three bits are 7, hence 0x70. The record volume below it
    // and the top bit stay 0.
    EXPECT_EQ(block[5], 0x70);
}

TEST(VoiceBlock, ChangeReportMicModeSitsOneBitHigher)
{
    // In a change report 0x40 is read from bit 5 up, 0x40 >> 5 = 2. In the block the mode starts
    // at bit 4, where the same byte gives 4, and its low two bits are 0; the two layouts must not
    // be mixed.
    const BlockBytes report = {0, 0, 0, 0x40, 0, 0, 0, 0};  // change-report microphone mode 2
    EXPECT_EQ(kChangeReportMicMode.get(report), 2U);
    EXPECT_EQ(VoiceBlock{report}.get(VoiceField::MicMode), 0U);
}

TEST(NumericParameters, ValueBoxesFieldsAndRegisters)
{
    struct Row {
        ControlId box;
        ControlId spin;
        VoiceField field;
        std::uint8_t reg;
        // The range of the value and the range of the spin are separate and need not agree: the
        // effect volume takes 0 to 15 while its spin has 1 to 8.
        int min, max, spinMin, spinMax;
    };
    const Row rows[] = {
        {ControlId::MonitorVolumeEdit, ControlId::MonitorVolumeSpin, VoiceField::MonitorVolume, 0xC0, 0, 15, 0, 15},
        {ControlId::MusicVolumeEdit, ControlId::MusicVolumeSpin, VoiceField::MusicVolume, 0xC1, 0, 15, 0, 15},
        {ControlId::RecordVolumeEdit, ControlId::RecordVolumeSpin, VoiceField::RecordVolume, 0xC2, 0, 15, 0, 15},
        {ControlId::EffectTypeEdit, ControlId::EffectTypeSpin, VoiceField::EffectType, 0xA1, 1, 16, 1, 16},
        {ControlId::EffectVolumeEdit, ControlId::EffectVolumeSpin, VoiceField::EffectVolume, 0xC4, 0, 15, 1, 8},
        {ControlId::DuckingThresholdEdit, ControlId::DuckingThresholdSpin, VoiceField::DuckingThreshold, 0xE2, 1, 8, 0, 15},
        {ControlId::DuckingSpeedEdit, ControlId::DuckingSpeedSpin, VoiceField::DuckingSpeed, 0xE1, 1, 8, 1, 8},
        {ControlId::DuckingLevelEdit, ControlId::DuckingLevelSpin, VoiceField::DuckingLevel, 0xE3, 1, 8, 1, 8},
    };
    // Guards the loop, which uses one index for both tables; the order of the rows is therefore
    // checked too.
    ASSERT_EQ(std::size(rows), kNumericParameters.size());
    for (std::size_t i = 0; i < kNumericParameters.size(); ++i) {
        const NumericParameter& p = kNumericParameters[i];
        EXPECT_EQ(p.valueBox, rows[i].box) << i;
        EXPECT_EQ(p.spin, rows[i].spin) << i;
        EXPECT_EQ(p.field, rows[i].field) << i;
        EXPECT_EQ(toByte(p.reg), rows[i].reg) << i;
        EXPECT_EQ(p.minValue, rows[i].min) << i;
        EXPECT_EQ(p.maxValue, rows[i].max) << i;
        EXPECT_EQ(p.spinMin, rows[i].spinMin) << i;
        EXPECT_EQ(p.spinMax, rows[i].spinMax) << i;
        // Compares addresses: the lookup must return the table's own entry, not a copy.
        EXPECT_EQ(numericParameterOf(p.field), &p);
    }
    // A field without a value box gives null, so callers have to check the result.
    EXPECT_EQ(numericParameterOf(VoiceField::StereoMix), nullptr);
}

}  // namespace
}  // namespace pavona
