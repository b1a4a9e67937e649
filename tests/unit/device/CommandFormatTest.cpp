/*
 * Pins the byte layout of commands and reports with worked values. A ten-byte record holds a code,
 * eight data bytes and a check byte, which is the complement of the low byte of the sum of the
 * first nine. The output report carries the code in byte 2, the data in bytes 7 to 14 and the
 * check byte last. Further tests cover the conversion between a report and its four 32-bit words,
 * and which bytes decide whether a device report is well formed.
 */
#include "device/CommandTransport.h"
#include "device/emulator/FirmwareModel.h"

#include <gtest/gtest.h>

namespace pavona {
namespace {

struct WorkedCommand {
    const char* name;
    DeviceCommand record;  // check byte still 0
    std::uint8_t check;
    Report output;
};

const WorkedCommand kWorkedCommands[] = {
    {"read request 41 01",
     {0x41, 0x01, 0, 0, 0, 0, 0, 0, 0, 0},
     0xBD,
     {0x00, 0x00, 0x41, 0x00, 0x00, 0x0C, 0x45, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xBD}},
    {"host notice mode 0",
     {0x6E, 0x00, 0x02, 0x01, 0x04, 0, 0, 0, 0, 0},
     0x8A,
     {0x00, 0x00, 0x6E, 0x00, 0x00, 0x0C, 0x45, 0x00, 0x02, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x8A}},
    {"factory block commit",
     {0x60, 0x00, 0x00, 0x80, 0x80, 0xAD, 0xBD, 0x2D, 0xFD, 0},
     0x0B,  // sum 0x3F4 -> low byte 0xF4
     {0x00, 0x00, 0x60, 0x00, 0x00, 0x0C, 0x45, 0x00, 0x00, 0x80, 0x80, 0xAD, 0xBD, 0x2D, 0xFD, 0x0B}},
};

TEST(CommandFormat, WorkedCommandsGetTheirCheckByteAndReport)
{
    for (const WorkedCommand& c : kWorkedCommands) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkByte(c.record), c.check);
        DeviceCommand record = c.record;
        // The expected report ends in the check byte while the table's record has 0 there, so a
        // copy is completed first.
        record[9] = c.check;
        EXPECT_EQ(buildOutputReport(record), c.output);
    }
}

TEST(CommandFormat, MakeCommandPlacesDataAndCheckByte)
{
    const DeviceCommand command = makeCommand(0x41, BlockBytes{0x01, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(command, (DeviceCommand{0x41, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xBD}));
}

TEST(CommandFormat, CheckByteUsesOnlyTheLowEightBitsOfTheSum)
{
    const DeviceCommand allOnes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    // 9 * 0xFF = 0x8F7 -> 0xF7 -> complement 0x08
    EXPECT_EQ(checkByte(allOnes), 0x08);
    // Byte 9 is not part of the sum.
    DeviceCommand withCheck = allOnes;
    withCheck[9] = 0x55;
    EXPECT_EQ(checkByte(withCheck), 0x08);
}

TEST(CommandFormat, FirstWordUnpacksMostSignificantByteFirst)
{
    // The order must not depend on the host: the top byte 0x11 comes first even where memory is
    // little-endian.
    const Report report = unpackReportWords({0x11223344u, 0, 0, 0});
    EXPECT_EQ(report[0], 0x11);
    EXPECT_EQ(report[1], 0x22);
    EXPECT_EQ(report[2], 0x33);
    EXPECT_EQ(report[3], 0x44);
}

TEST(CommandFormat, EveryWordUnpacksInOrderAndPacksBack)
{
    const std::array<std::uint32_t, 4> words{0x00E00102u, 0x03040506u, 0x0708090Au, 0xDEADBEEFu};
    const Report report = unpackReportWords(words);
    const Report expected{0x00, 0xE0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                          0x07, 0x08, 0x09, 0x0A, 0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_EQ(report, expected);
    EXPECT_EQ(packReportWords(report), words);
}

TEST(CommandFormat, WellFormedLooksAtCodeDataAndCheckByteOnly)
{
    Report report = FirmwareModel::makeDeviceReport(0x42, FirmwareModel::kFactoryBlock);
    EXPECT_TRUE(isWellFormed(report));
    // Bytes outside code, data and check byte do not count.
    for (std::size_t unused : {0u, 3u, 4u, 5u, 6u, 15u}) {
        Report changed = report;
        changed[unused] ^= 0x5A;
        EXPECT_TRUE(isWellFormed(changed)) << "byte " << unused;
    }
    // Flipping the lowest bit moves the sum, or the check byte itself, by exactly one, so no
    // single change here can cancel out. Byte 15 is not in this list, although an output report
    // keeps its check byte there.
    for (std::size_t counted : {1u, 2u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u}) {
        Report changed = report;
        changed[counted] ^= 0x01;
        EXPECT_FALSE(isWellFormed(changed)) << "byte " << counted;
    }
}

TEST(CommandFormat, TheZeroReportIsNotWellFormed)
{
    // A sum of 0 has the complement 0xFF, so a buffer that was never filled cannot pass as a
    // report.
    EXPECT_FALSE(isWellFormed(Report{}));
}

}  // namespace
}  // namespace pavona
