#include "device/HostNotice.h"

#include "support/TransportRig.h"

#include <gtest/gtest.h>

namespace pavona::test {
namespace {

TEST(HostNotice, ConnectNoticeBytesAndTheDevicesAnswer)
{
    TransportRig rig;
    EXPECT_EQ(SendHostNotice(rig.transport, HostNoticeMode::Connect), 0);
    ASSERT_FALSE(rig.device.writtenReports().empty());
    const Report expected{0x00, 0x00, 0x6E, 0x00, 0x00, 0x0C, 0x45, 0x00, 0x02, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x8A};
    EXPECT_EQ(rig.device.writtenReports().front(), expected);
    EXPECT_EQ(rig.device.model().lastHostNotice(), 4);
    EXPECT_EQ(rig.transport.replyRecord()[0], 0xEE);
    // A successful request clears AltReply again.
    EXPECT_EQ(rig.transport.altReply(), 0);
}

TEST(HostNotice, AnAnswerWithAnotherCodeIsAFailure)
{
    TransportRig rig;
    // Code 0 is what the request itself awaits (its byte 1); accepted, but not the 0xEE answer.
    rig.device.scriptReplies({FirmwareModel::makeDeviceReport(0x00, BlockBytes{})});
    EXPECT_EQ(SendHostNotice(rig.transport, HostNoticeMode::Connect), -1);
}

TEST(HostNotice, ExitGivesUpAfterOnePassOnASilentDevice)
{
    TransportRig rig;
    rig.device.injectFault(Fault{FaultKind::NoReply, 1000});
    EXPECT_EQ(SendHostNotice(rig.transport, HostNoticeMode::Exit, RequestPasses::SinglePass), -1);
    // One notice and its closing zero report: no second pass.
    ASSERT_EQ(rig.device.writtenReports().size(), 2u);
    EXPECT_EQ(rig.device.writtenReports()[0][10], 0x05);
    EXPECT_EQ(rig.device.writtenReports()[1], kZeroReport);
}

TEST(HostNotice, RefusedWithoutAnOpenDevice)
{
    TransportRig rig;
    rig.link.DeviceOpen = false;
    EXPECT_EQ(SendHostNotice(rig.transport, HostNoticeMode::Exit, RequestPasses::SinglePass), -1);
    EXPECT_TRUE(rig.device.writtenReports().empty());
}

}  // namespace
}  // namespace pavona::test
