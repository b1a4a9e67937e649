/*
 * Checks how sixteen effect volumes are packed into eight bytes: effect types count from 1, two
 * share a byte, and the odd type has the low nibble. The tests write through SetEffectVolume and
 * compare the raw bytes as well as GetEffectVolume, because a setter and getter with the same
 * wrong layout would still agree with each other.
 */
#include "panel/EffectVolumeTable.h"
#include "settings/FactoryValues.h"

#include <gtest/gtest.h>

namespace pavona {
namespace {

struct Placement {
    int type;
    std::size_t byte;
    std::uint8_t mask;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of Placement.
void PrintTo(const Placement& p, std::ostream* os) { *os << "effect type " << p.type; }

class EffectVolumePlacement : public testing::TestWithParam<Placement> {};

TEST_P(EffectVolumePlacement, OneNibbleOfOneByte)
{
    const Placement& p = GetParam();
    EffectVolumeTable table;
    table.SetEffectVolume(p.type, 0x0F);
    BlockBytes expected{};
    expected[p.byte] = p.mask;
    EXPECT_EQ(table.bytes(), expected);
    EXPECT_EQ(table.GetEffectVolume(p.type), 15);

    // Starting from all ones shows that a write clears the old nibble first: merely OR-ing 5 into
    // 15 would leave 15.
    EffectVolumeTable full{BlockBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    full.SetEffectVolume(p.type, 0x05);
    EXPECT_EQ(full.GetEffectVolume(p.type), 5);
    for (std::size_t i = 0; i < 8; ++i) {
        // For mask 0x0F the bits to check are 0xF0; the cast is needed because ~ works on int.
        const std::uint8_t untouched = i == p.byte ? static_cast<std::uint8_t>(~p.mask) : 0xFF;
        EXPECT_EQ(full.bytes()[i] & untouched, untouched) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Types, EffectVolumePlacement,
                         testing::Values(Placement{1, 0, 0x0F}, Placement{2, 0, 0xF0}, Placement{3, 1, 0x0F},
                                         Placement{15, 7, 0x0F}, Placement{16, 7, 0xF0}));

TEST(EffectVolumeTable, FactoryTableGivesTheDefaultVolumes)
{
    const int volumes[16] = {8, 12, 9, 6, 12, 10, 14, 12, 13, 12, 10, 8, 7, 6, 10, 11};
    const EffectVolumeTable table{kFactoryEffectVolumeTable};
    for (int type = 1; type <= 16; ++type) EXPECT_EQ(table.GetEffectVolume(type), volumes[type - 1]) << type;
}

TEST(EffectVolumeTable, EveryTypeAndVolumeRoundTrips)
{
    EffectVolumeTable table;
    // Fill the whole table before reading, so a write that spilled into its neighbour would show.
    // Types 1 and 2 get 0 and 1, which makes byte 0 0x10.
    for (int type = 1; type <= 16; ++type) table.SetEffectVolume(type, type - 1);
    for (int type = 1; type <= 16; ++type) EXPECT_EQ(table.GetEffectVolume(type), type - 1);
    EXPECT_EQ(table.bytes(), (BlockBytes{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}));
}

TEST(EffectVolumeTable, OutOfRangeTypesAndVolumes)
{
    EffectVolumeTable table{kFactoryEffectVolumeTable};
    table.SetEffectVolume(0, 3);
    // By the layout, type 17 would fall in a ninth byte, past the end of the block.
    table.SetEffectVolume(17, 3);
    table.SetEffectVolume(-1, 3);
    EXPECT_EQ(table.bytes(), kFactoryEffectVolumeTable);
    EXPECT_EQ(table.GetEffectVolume(0), 0);
    EXPECT_EQ(table.GetEffectVolume(17), 0);
    table.SetEffectVolume(1, 0x13);  // only the low four bits count
    // 0x13 is cut to 3, so 0xC8 becomes 0xC3 and type 2 keeps its 12.
    EXPECT_EQ(table.bytes()[0], 0xC3);
}

}  // namespace
}  // namespace pavona
