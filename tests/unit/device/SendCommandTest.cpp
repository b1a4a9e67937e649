/*
 * Runs SendCommandJY() against the simulated device on simulated time and checks its result, the
 * exact sleeps and the reports written. An exchange pauses 10 ms, writes the command, then polls
 * up to twenty times at 10 ms each, and a zero report closes it. The sleep list therefore tells
 * how the wait ended: two sleeps for an acknowledgement in the first poll, thirteen for a foreign
 * reply, 22 for a time-out. The expected reply code, AltReply and the received flag live in the
 * transport and can carry over from one exchange to the next, which several tests rely on.
 */
#include "support/TransportRig.h"

#include <gtest/gtest.h>

namespace pavona::test {
namespace {

using ::testing::Test;

class SendCommand : public Test {
protected:
    TransportRig rig;
    // Not const, because SendCommandJY() writes the check byte into the record it is given.
    DeviceCommand commit = voiceBlockCommand(FirmwareModel::kFactoryBlock);
};

TEST_F(SendCommand, AcknowledgedCommitEndsAfterTheFirstPoll)
{
    ASSERT_TRUE(rig.transport.SendCommandJY(0x20, commit));

    EXPECT_EQ(rig.pump.sleeps(), (std::vector<int>{10, 10}));
    EXPECT_EQ(rig.device.writtenReports(), (std::vector<Report>{buildOutputReport(commit), kZeroReport}));
    const ReplyRecord& reply = rig.transport.replyRecord();
    EXPECT_EQ(reply[0], 0xE0);
    const BlockBytes& deviceBlock = rig.device.model().block();
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(reply[i + 1], deviceBlock[i]) << "d" << i;
    EXPECT_FALSE(rig.transport.ackReceived());
    EXPECT_EQ(rig.transport.expectedReply(), 0);
}

// One exchange: request selects RecvCommandJY() over SendCommandJY(), code is its first argument,
// and awaited is the value expectedReply() must show during the wait.
struct AwaitedCode {
    const char* name;
    DeviceCommand command;
    bool request;
    std::uint8_t code;
    std::uint8_t altReply;
    std::uint8_t awaited;
};

// For the sends, the awaited code is the passed code with the top two bits set, such as 0x2E |
// 0xC0 = 0xEE. The requests await their own sub-code, so the host notice awaits 0x00 and gets its
// 0xEE answer in through AltReply.
const AwaitedCode kAwaitedCodes[] = {
    {"voice block", voiceBlockCommand(FirmwareModel::kFactoryBlock), false, 0x20, 0, 0xE0},
    {"register write", makeCommand(0x6E, BlockBytes{0x00, 0x04, 0xC0, 0x05, 0, 0, 0, 0}), false, 0x2E, 0, 0xEE},
    {"effect volume table", makeCommand(0x7D, FirmwareModel::kFactoryEffectTable), false, 0x3D, 0, 0xFD},
    {"read voice block", readBlockRequest(), true, 0x01, 0, 0x01},
    {"host notice", hostNotice(4), true, 0x00, 0xEE, 0x00},
};

TEST(ReplyCodes, EachExchangeAwaitsItsReplyCodeAndGetsIt)
{
    for (const AwaitedCode& c : kAwaitedCodes) {
        SCOPED_TRACE(c.name);
        TransportRig rig;
        rig.transport.setAltReply(c.altReply);
        int seen = -1;
        // Already due when the exchange starts, but dispatched by the first poll, when the
        // expected code is set and the reply has not yet been taken in. If it never ran, seen
        // would stay -1 and match no code.
        rig.at(0, [&] { seen = rig.transport.expectedReply(); });
        DeviceCommand command = c.command;
        const bool answered = c.request ? rig.transport.RecvCommandJY(c.code, command)
                                        : rig.transport.SendCommandJY(c.code, command);
        EXPECT_TRUE(answered);
        EXPECT_EQ(seen, c.awaited);
    }
}

TEST_F(SendCommand, RefusedWhileQuittingWithoutTouchingAnything)
{
    rig.link.Quitting = true;
    DeviceCommand record{0x60, 0, 0, 0x80, 0x80, 0xAD, 0xBD, 0x2D, 0xFD, 0x00};
    const DeviceCommand before = record;

    // The quitting check comes before the pause and the check byte, so the record keeps its 0x00
    // in byte 9, unlike after a code mismatch.
    EXPECT_FALSE(rig.transport.SendCommandJY(0x20, record));
    EXPECT_EQ(record, before);
    EXPECT_TRUE(rig.pump.sleeps().empty());
    EXPECT_TRUE(rig.device.writtenReports().empty());
}

TEST_F(SendCommand, CodeMismatchSendsNothingButWritesTheCheckByte)
{
    DeviceCommand record{0x60, 0, 0, 0x80, 0x80, 0xAD, 0xBD, 0x2D, 0xFD, 0x00};
    EXPECT_FALSE(rig.transport.SendCommandJY(0x21, record));  // 0x60 & 0x3F is 0x20
    EXPECT_EQ(record[9], checkByte(record));
    // Byte 9 started as 0x00, so a nonzero value shows that the call really wrote it.
    EXPECT_NE(record[9], 0x00);
    EXPECT_EQ(rig.pump.sleeps(), (std::vector<int>{10}));
    EXPECT_TRUE(rig.device.writtenReports().empty());
}

TEST_F(SendCommand, UnansweredSendPollsTwentyTimesThenZeroReportAndPause)
{
    rig.device.injectFault({FaultKind::NoReply});

    EXPECT_FALSE(rig.transport.SendCommandJY(0x20, commit));

    EXPECT_EQ(rig.pump.sleeps(), joined({{10}, repeated(20, 10), {10}}));
    EXPECT_EQ(rig.device.writtenReports(), (std::vector<Report>{buildOutputReport(commit), kZeroReport}));
    EXPECT_FALSE(rig.transport.ackReceived());
    // Kept, so a late acknowledgement is still taken in.
    EXPECT_EQ(rig.transport.expectedReply(), 0xE0);
}

TEST_F(SendCommand, LateAcknowledgementAfterTimeOutIsTakenInAndClearedByTheNextExchange)
{
    rig.device.injectFault({FaultKind::LateReply, 1, 300});
    ASSERT_FALSE(rig.transport.SendCommandJY(0x20, commit));

    // The send gave up at 10 + 200 + 10 = 220 ms and the reply is due at 10 + 1 + 300 = 311 ms.
    // Advancing to 420 ms makes it due, and the kept code 0xE0 lets it in.
    rig.pump.advance(200);
    rig.pump.dispatchAll();
    EXPECT_TRUE(rig.transport.ackReceived());
    EXPECT_EQ(rig.transport.replyRecord()[0], 0xE0);

    // With the device silent, success could only come from the stale acknowledgement, so the
    // failure shows that a new send clears it first.
    rig.device.injectFault({FaultKind::NoReply});
    DeviceCommand again = commit;
    EXPECT_FALSE(rig.transport.SendCommandJY(0x20, again));
}

TEST_F(SendCommand, ForeignReplyStillThereAtTheTwelfthPollFails)
{
    // A request that failed leaves AltReply set; its code is then taken in during a send.
    rig.transport.setAltReply(0xEE);
    rig.device.injectFault({FaultKind::WrongCode, 1, 0, 0xEE});

    EXPECT_FALSE(rig.transport.SendCommandJY(0x20, commit));

    // A foreign reply does not end the wait when it arrives; it is judged at the twelfth poll.
    // This exit has no closing 10 ms pause and, unlike a time-out, resets the expected code.
    EXPECT_EQ(rig.pump.sleeps(), joined({{10}, repeated(12, 10)}));
    EXPECT_EQ(rig.device.writtenReports(), (std::vector<Report>{buildOutputReport(commit), kZeroReport}));
    EXPECT_EQ(rig.transport.replyRecord()[0], 0xEE);
    EXPECT_FALSE(rig.transport.ackReceived());
    EXPECT_EQ(rig.transport.expectedReply(), 0);
}

TEST_F(SendCommand, RightAcknowledgementBeforeTheTwelfthPollOverwritesAForeignReply)
{
    rig.transport.setAltReply(0xEE);
    rig.device.injectFault({FaultKind::WrongCode, 1, 0, 0xEE});
    // The foreign reply is taken in first but tolerated until the twelfth poll, which ends at 130
    // ms, so an acknowledgement at 50 ms still replaces it.
    rig.device.sendFromDevice(FirmwareModel::makeDeviceReport(0xE0, FirmwareModel::kFactoryBlock), 50);

    EXPECT_TRUE(rig.transport.SendCommandJY(0x20, commit));
    // Sent at 10 ms; the acknowledgement is due at 50 ms and taken in by the poll that ends then.
    EXPECT_EQ(rig.pump.sleeps(), joined({{10}, repeated(4, 10)}));
    EXPECT_EQ(rig.transport.replyRecord()[0], 0xE0);
}

TEST_F(SendCommand, ReplyWithBadCheckByteIsAccepted)
{
    rig.device.injectFault({FaultKind::BadCheckByte});
    EXPECT_TRUE(rig.transport.SendCommandJY(0x20, commit));
    const ReplyRecord& reply = rig.transport.replyRecord();
    EXPECT_EQ(reply[0], 0xE0);
    DeviceCommand asRecord{};
    // Copies the code and the eight data bytes, from which checkByte() works out what the check
    // byte would have to be.
    std::copy(reply.begin(), reply.begin() + 9, asRecord.begin());
    // Record byte 9 holds the complement of the (wrong) check byte.
    EXPECT_NE(static_cast<std::uint8_t>(~reply[9]), checkByte(asRecord));
}

TEST_F(SendCommand, LateReplyWithinTheTwentyPollsIsAccepted)
{
    // This falls after the twelfth poll, where only a foreign reply ends the wait; with nothing
    // received, polling goes on.
    rig.device.injectFault({FaultKind::LateReply, 1, 150});
    EXPECT_TRUE(rig.transport.SendCommandJY(0x20, commit));
    // Due at 10 + 1 + 150 ms: taken in by the poll that ends at 170 ms, the 16th.
    EXPECT_EQ(rig.pump.sleeps(), joined({{10}, repeated(16, 10)}));
}

TEST_F(SendCommand, GarbageInsteadOfTheAcknowledgementIsDropped)
{
    rig.device.injectFault({FaultKind::Garbage});
    EXPECT_FALSE(rig.transport.SendCommandJY(0x20, commit));
    EXPECT_EQ(rig.pump.sleeps().size(), 22u);
    EXPECT_FALSE(rig.transport.ackReceived());
}

TEST_F(SendCommand, WithoutAnOpenDeviceTheReportIsWrittenAndTheWaitRunsOut)
{
    rig.device.closeDevice();
    // RecvCommandJY() refuses a closed device before writing anything, whereas a send goes through
    // its whole sequence: one pause, twenty polls and the closing pause make 22 sleeps.
    rig.link.DeviceOpen = false;

    EXPECT_FALSE(rig.transport.SendCommandJY(0x20, commit));
    EXPECT_EQ(rig.device.writtenReports(), (std::vector<Report>{buildOutputReport(commit), kZeroReport}));
    EXPECT_EQ(rig.pump.sleeps().size(), 22u);
}

TEST_F(SendCommand, OnePendingEventIsDispatchedPerPoll)
{
    // Ten unrelated events queued before the acknowledgement: each poll takes in only one.
    int ran = 0;
    for (int i = 0; i < 10; ++i) rig.at(0, [&] { ++ran; });

    EXPECT_TRUE(rig.transport.SendCommandJY(0x20, commit));
    EXPECT_EQ(ran, 10);
    // Ten polls go to the queued events and the eleventh to the acknowledgement. A poll that
    // drained the queue would have finished after one.
    EXPECT_EQ(rig.pump.sleeps(), joined({{10}, repeated(11, 10)}));
}

}  // namespace
}  // namespace pavona::test
