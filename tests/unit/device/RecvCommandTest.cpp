#include "support/TransportRig.h"

#include <gtest/gtest.h>

namespace pavona::test {
namespace {

// One unanswered pass of a request: pause, a first poll of at least 50 ms, 19 more polls.
const std::vector<int> kSilentPass = joined({{10}, repeated(5, 10), repeated(19, 10)});

class RecvCommand : public ::testing::Test {
protected:
    TransportRig rig;
    DeviceCommand read = readBlockRequest();
};

TEST_F(RecvCommand, ReadRequestReturnsTheDevicesBlock)
{
    ASSERT_TRUE(rig.transport.RecvCommandJY(0x01, read));

    EXPECT_EQ(rig.pump.sleeps(), (std::vector<int>{10, 10}));
    EXPECT_EQ(rig.device.writtenReports(), (std::vector<Report>{buildOutputReport(read), kZeroReport}));
    const ReplyRecord& reply = rig.transport.replyRecord();
    EXPECT_EQ(reply[0], 0x01);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(reply[i + 1], FirmwareModel::kFactoryBlock[i]) << "d" << i;
    EXPECT_EQ(rig.transport.expectedReply(), 0);
}

// With no AltReply set, 0 means "none", not a code: a stray report with code 0x00 (here a report
// of zeros) that comes in ahead of the reply is dropped, and the reply that follows ends the request.
TEST_F(RecvCommand, StrayCodeZeroReportIsNotTheReply)
{
    ASSERT_EQ(rig.transport.altReply(), 0);
    rig.device.sendFromDevice(Report{}, 5);  // pending before the first poll, dispatched ahead of the reply

    ASSERT_TRUE(rig.transport.RecvCommandJY(0x01, read));

    // One more poll than an undisturbed request: the first dispatch took the stray report.
    EXPECT_EQ(rig.pump.sleeps(), (std::vector<int>{10, 10, 10}));
    const ReplyRecord& reply = rig.transport.replyRecord();
    EXPECT_EQ(reply[0], 0x01);
    EXPECT_EQ(reply[1], 0x00);  // the factory block: 00 00 80 80 ad bd 2d fd
    EXPECT_EQ(reply[3], 0x80);
    EXPECT_EQ(reply[8], 0xFD);
    EXPECT_EQ(rig.device.writtenReports(), (std::vector<Report>{buildOutputReport(read), kZeroReport}));
}

TEST_F(RecvCommand, HostNoticeSucceedsOnAltReplyAndClearsIt)
{
    DeviceCommand notice = hostNotice(4);
    rig.transport.setAltReply(0xEE);

    ASSERT_TRUE(rig.transport.RecvCommandJY(0x00, notice));
    EXPECT_EQ(rig.transport.replyRecord()[0], 0xEE);
    EXPECT_EQ(rig.transport.altReply(), 0);
    EXPECT_EQ(rig.device.model().lastHostNotice(), std::optional<std::uint8_t>(4));
}

TEST_F(RecvCommand, AltReplySurvivesAFailedRequest)
{
    DeviceCommand notice = hostNotice(4);
    rig.transport.setAltReply(0xEE);
    rig.device.injectFault({FaultKind::NoReply});
    EXPECT_FALSE(rig.transport.RecvCommandJY(0x00, notice, RequestPasses::SinglePass));
    EXPECT_EQ(rig.transport.altReply(), 0xEE);
}

struct Refusal {
    const char* name;
    DeviceCommand record;
    std::uint8_t code;
    bool deviceOpen;
    std::vector<int> sleeps;
};

TEST(RecvCommandRefusal, NothingReachesTheDevice)
{
    const Refusal refusals[] = {
        {"no device open", readBlockRequest(), 0x01, false, {}},
        {"sub-code 2", makeCommand(0x41, BlockBytes{0x02, 0, 0, 0, 0, 0, 0, 0}), 0x02, true, {10}},
        {"code differs from byte 1", readBlockRequest(), 0x03, true, {10}},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        TransportRig rig;
        rig.link.DeviceOpen = r.deviceOpen;
        DeviceCommand record = r.record;
        record[9] = 0;
        EXPECT_FALSE(rig.transport.RecvCommandJY(r.code, record));
        EXPECT_TRUE(rig.device.writtenReports().empty());
        EXPECT_EQ(rig.pump.sleeps(), r.sleeps);
        if (!r.sleeps.empty()) {
            EXPECT_EQ(record[9], checkByte(record));
        }
    }
}

TEST_F(RecvCommand, UnansweredRequestIsSentAgainUntilAnswered)
{
    const Report answer = FirmwareModel::makeDeviceReport(0x01, FirmwareModel::kFactoryBlock);
    rig.device.scriptReplies({std::nullopt, std::nullopt, answer});

    ASSERT_TRUE(rig.transport.RecvCommandJY(0x01, read));

    EXPECT_EQ(rig.pump.sleeps(), joined({kSilentPass, {3}, kSilentPass, {3}, {10, 10}}));
    const Report sent = buildOutputReport(read);
    EXPECT_EQ(rig.device.writtenReports(),
              (std::vector<Report>{sent, kZeroReport, sent, kZeroReport, sent, kZeroReport}));
}

TEST_F(RecvCommand, SinglePassGivesUpAfterTwentyPolls)
{
    rig.device.injectFault({FaultKind::NoReply});

    EXPECT_FALSE(rig.transport.RecvCommandJY(0x01, read, RequestPasses::SinglePass));

    EXPECT_EQ(rig.pump.sleeps(), kSilentPass);
    EXPECT_EQ(rig.device.writtenReports(), (std::vector<Report>{buildOutputReport(read), kZeroReport}));
    EXPECT_FALSE(rig.transport.ackReceived());
    EXPECT_EQ(rig.transport.expectedReply(), 0);
}

TEST_F(RecvCommand, UnplugDuringTheWaitEndsAtOnceWithoutZeroReport)
{
    // What the connection logic does on removal of our device.
    rig.device.setHotPlugHandler([this](bool arrived) {
        if (arrived) return;
        rig.link.DeviceConnected = false;
        rig.link.DeviceRemoved = true;
        rig.link.DeviceOpen = false;
    });
    rig.device.injectFault({FaultKind::UnplugMidExchange});

    EXPECT_FALSE(rig.transport.RecvCommandJY(0x01, read));

    // The unplug comes in the first poll, which still lasts its 50 ms.
    EXPECT_EQ(rig.pump.sleeps(), joined({{10}, repeated(5, 10)}));
    EXPECT_EQ(rig.device.writtenReports(), (std::vector<Report>{buildOutputReport(read)}));
}

TEST_F(RecvCommand, CloseDuringTheWaitEndsWhenThePollsRunOut)
{
    rig.device.injectFault({FaultKind::NoReply});
    rig.at(100, [this] { rig.link.DeviceOpen = false; });

    EXPECT_FALSE(rig.transport.RecvCommandJY(0x01, read));

    EXPECT_EQ(rig.pump.sleeps(), kSilentPass);  // no 3 ms pause, no second pass
    EXPECT_EQ(rig.device.writtenReports(), (std::vector<Report>{buildOutputReport(read)}));
}

TEST_F(RecvCommand, CloseDuringTheWaitEndsWhenTheReplyArrives)
{
    rig.device.injectFault({FaultKind::LateReply, 1, 100});
    rig.at(50, [this] { rig.link.DeviceOpen = false; });

    EXPECT_FALSE(rig.transport.RecvCommandJY(0x01, read));

    // Due at 10 + 1 + 100 ms: the poll that ends at 120 ms, the 7th (the first counts five sleeps).
    EXPECT_EQ(rig.pump.sleeps(), joined({{10}, repeated(5, 10), repeated(6, 10)}));
    EXPECT_EQ(rig.device.writtenReports(), (std::vector<Report>{buildOutputReport(read)}));
}

TEST_F(RecvCommand, QuittingDuringTheWaitEndsTheRequest)
{
    rig.device.injectFault({FaultKind::NoReply, 5});
    // In the second pass: 10 + 240 + 3 ms is the end of the first one.
    rig.at(300, [this] { rig.link.Quitting = true; });

    EXPECT_FALSE(rig.transport.RecvCommandJY(0x01, read));

    const Report sent = buildOutputReport(read);
    EXPECT_EQ(rig.device.writtenReports(), (std::vector<Report>{sent, kZeroReport, sent, kZeroReport}));
    // Second pass: 10 ms pause, then polls until the one that ends at 300 ms or later.
    EXPECT_EQ(rig.pump.sleeps(), joined({kSilentPass, {3}, {10}, repeated(5, 10)}));
    EXPECT_FALSE(rig.transport.ackReceived());
    EXPECT_EQ(rig.transport.expectedReply(), 0);
}

TEST_F(RecvCommand, RequestWhileQuittingIsRefused)
{
    rig.link.Quitting = true;
    EXPECT_FALSE(rig.transport.RecvCommandJY(0x01, read));
    EXPECT_TRUE(rig.device.writtenReports().empty());
    EXPECT_TRUE(rig.pump.sleeps().empty());
}

TEST_F(RecvCommand, ReplyWithTheSubCodeAlsoEndsARequestThatHasAnAltReply)
{
    rig.transport.setAltReply(0xEE);
    EXPECT_TRUE(rig.transport.RecvCommandJY(0x01, read));
    EXPECT_EQ(rig.transport.replyRecord()[0], 0x01);
    EXPECT_EQ(rig.transport.altReply(), 0);
}

TEST_F(RecvCommand, ForeignReplyWithoutAltReplyFails)
{
    // A handler that runs inside the wait clears AltReply right after a reply with it came in.
    rig.transport.setAltReply(0x55);
    rig.device.scriptReplies({FirmwareModel::makeDeviceReport(0x55, BlockBytes{})});
    rig.device.setInputReportHandler([this](const Report& report) {
        rig.transport.onInputReport(report);
        rig.transport.setAltReply(0);
    });

    EXPECT_FALSE(rig.transport.RecvCommandJY(0x01, read));
    EXPECT_EQ(rig.transport.replyRecord()[0], 0x55);
    EXPECT_EQ(rig.device.writtenReports(), (std::vector<Report>{buildOutputReport(read), kZeroReport}));
    EXPECT_FALSE(rig.transport.ackReceived());
}

}  // namespace
}  // namespace pavona::test
