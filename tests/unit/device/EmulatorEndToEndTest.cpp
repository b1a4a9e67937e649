/*
 * Runs CommandTransport against the emulated device on the real Qt event loop, without a
 * DeviceConnection. Commands go from the transport to the emulator, and its reports come back
 * through the input report handler; the tests then compare the reply record with the emulator's
 * own state. Because no connection takes part, the tests set the LinkState flags themselves, in
 * connect() and in the hot-plug handler. The cases cover a whole connect with a commit, a missing
 * answer, knob and key reports, an unplug during a request, and a repeated find.
 */
#include "device/CommandTransport.h"
#include "device/QtEventPump.h"
#include "device/emulator/EmulatorDeviceAccess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <memory>

namespace pavona {
namespace {

// The transport against the emulator with the real event loop: real (short) waits, no timing
// asserted. Waits for an event are bounded only so that a failure cannot hang the run.
class EmulatorEndToEnd : public ::testing::Test {
protected:
    EmulatorEndToEnd()
    {
        device.setInputReportHandler([this](const Report& report) { transport.onInputReport(report); });
    }

    // Does the opening steps in order: find, open the monitor, set its message, and only then mark
    // the link as open. It is also used to reopen after a replug.
    void connect()
    {
        ASSERT_TRUE(device.findDeviceWithId(0x0C45, 0x2A7D));
        device.openHidMonitor();
        device.setMonitorMsg(0x464);
        link.DeviceOpen = true;
    }

    // Runs the event loop until `done` or a generous bound.
    template <typename Done>
    bool runUntil(Done done)
    {
        // At most 5000 rounds of at least 1 ms each, so a missing event costs some seconds. The
        // condition is asked once more after the loop so that an event from the last round still
        // counts.
        for (int i = 0; i < 5000 && !done(); ++i) {
            pump.sleep(1);
            (void)pump.dispatchPending();
        }
        return done();
    }

    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both
    // are static and outlast the app member.
    static int argc;
    static char* argv[];
    // Declared before the device and the pump, so it exists before them and is destroyed after
    // them.
    QCoreApplication app{argc, argv};
    EmulatorDeviceAccess device;
    QtEventPump pump;
    LinkState link;
    CommandTransport transport{device, pump, link};
};

int EmulatorEndToEnd::argc = 1;
char* EmulatorEndToEnd::argv[] = {const_cast<char*>("device_tests"), nullptr};

// Byte 0 of a reply record is the code and bytes 1 to 8 are the data d0 to d7, so d6 is found at
// index 7.
BlockBytes replyData(const ReplyRecord& reply)
{
    return BlockBytes{reply[1], reply[2], reply[3], reply[4], reply[5], reply[6], reply[7], reply[8]};
}

TEST_F(EmulatorEndToEnd, ConnectSequenceAndCommitAreAnswered)
{
    connect();

    DeviceCommand notice = makeCommand(0x6E, BlockBytes{0x00, 0x02, 0x01, 0x04, 0, 0, 0, 0});
    // The notice is sent with 0x00 as first argument but answered with 0xEE, so that code has to
    // be named before the request.
    transport.setAltReply(0xEE);
    ASSERT_TRUE(transport.RecvCommandJY(0x00, notice));
    EXPECT_EQ(transport.replyRecord()[0], 0xEE);
    EXPECT_EQ(device.lastHostNotice(), std::optional<std::uint8_t>(4));

    const BlockBytes table{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    DeviceCommand sendTable = makeCommand(0x7D, table);
    // For the Send calls here the first argument is the command without 0x40, and the reply code
    // is the argument plus 0xC0: 0x3D goes with command 0x7D and reply 0xFD.
    ASSERT_TRUE(transport.SendCommandJY(0x3D, sendTable));
    EXPECT_EQ(transport.replyRecord()[0], 0xFD);
    EXPECT_EQ(device.state().effectTable, table);
    link.DeviceConnected = true;

    DeviceCommand read = makeCommand(0x41, BlockBytes{0x01, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(transport.RecvCommandJY(0x01, read));
    EXPECT_EQ(replyData(transport.replyRecord()), device.state().block);

    // Effect type 3 keeps volume 2 in the table just sent; the acknowledgement tells so in d6.
    DeviceCommand commit = makeCommand(0x60, BlockBytes{0x00, 0x00, 0xC0, 0x82, 0xAD, 0xBD, 0x2D, 0xFD});
    // The low nibble of d3 is the type less one, so 0x82 means type 3. Its volume is the low
    // nibble of table byte 1, 0x22, so the 0x2D sent in d6 comes back as 0x22.
    ASSERT_TRUE(transport.SendCommandJY(0x20, commit));
    EXPECT_EQ(transport.replyRecord()[0], 0xE0);
    EXPECT_EQ(replyData(transport.replyRecord()), device.state().block);
    EXPECT_EQ(transport.replyRecord()[7] & 0x0F, 0x02);

    DeviceCommand write = makeCommand(0x6E, BlockBytes{0x00, 0x04, 0xC0, 0x09, 0, 0, 0, 0});
    ASSERT_TRUE(transport.SendCommandJY(0x2E, write));
    EXPECT_EQ(device.state().block[4] & 0x0F, 0x09);

    // Every exchange ended with the zero report.
    const std::vector<Report> written = device.recentOutputReports();
    // Five exchanges of two reports each; the commands sit at the even indices and the zero
    // reports at the odd ones.
    ASSERT_EQ(written.size(), 10u);
    for (std::size_t i = 1; i < written.size(); i += 2) EXPECT_EQ(written[i], Report{}) << i;
}

TEST_F(EmulatorEndToEnd, UnansweredCommandFails)
{
    connect();
    // The fault removes only the answer, so a false result does not mean that the device is
    // unchanged.
    device.injectFault({FaultKind::NoReply});
    DeviceCommand write = makeCommand(0x6E, BlockBytes{0x00, 0x04, 0xC0, 0x09, 0, 0, 0, 0});
    EXPECT_FALSE(transport.SendCommandJY(0x2E, write));
    // The device took the command nonetheless.
    EXPECT_EQ(device.state().block[4] & 0x0F, 0x09);
}

TEST_F(EmulatorEndToEnd, KnobAndKeyReportsReachTheirHandlers)
{
    connect();
    link.DeviceConnected = true;
    std::vector<BlockBytes> states;
    std::vector<BlockBytes> keys;
    transport.setStateReportHandler([&](const BlockBytes& data) { states.push_back(data); });
    transport.setKeyReportHandler([&](BlockBytes data) { keys.push_back(data); });

    device.turnKnob(FirmwareModel::Knob::MusicVolume, 4);
    device.pressKey(12, 1, 0);
    ASSERT_TRUE(runUntil([&] { return !states.empty() && !keys.empty(); }));
    EXPECT_EQ(states.front(), device.state().block);
    // Music volume is the low nibble of d7, so the factory 0xFD becomes 0xF4.
    EXPECT_EQ(states.front()[7] & 0x0F, 4);
    EXPECT_EQ(keys.front(), (BlockBytes{0x00, 12, 1, 0, 0, 0, 0, 0}));
}

TEST_F(EmulatorEndToEnd, UnplugInTheMiddleOfARequestEndsItAndPlugInFindsTheDeviceAgain)
{
    connect();
    std::vector<bool> notices;
    Qt::HANDLE noticeThread = nullptr;
    device.setHotPlugHandler([&](bool arrived) {
        notices.push_back(arrived);
        noticeThread = QThread::currentThreadId();
        if (!arrived) {
            link.DeviceConnected = false;
            link.DeviceRemoved = true;
            link.DeviceOpen = false;
        }
    });
    device.injectFault({FaultKind::UnplugMidExchange});

    DeviceCommand read = makeCommand(0x41, BlockBytes{0x01, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(transport.RecvCommandJY(0x01, read));
    EXPECT_EQ(notices, (std::vector<bool>{false}));
    // The handler writes the link flags without a lock while the transport is using the link, so
    // it has to run on the requesting thread.
    EXPECT_EQ(noticeThread, QThread::currentThreadId());
    EXPECT_FALSE(device.isPluggedIn());
    EXPECT_FALSE(device.findDeviceWithId(0x0C45, 0x2A7D));
    EXPECT_EQ(device.lastFindStatus(), FindStatus::NotPresent);

    device.plugIn();
    EXPECT_EQ(notices.size(), 1u);  // delivered from the event loop, not inside the call
    ASSERT_TRUE(runUntil([&] { return notices.size() == 2; }));
    EXPECT_TRUE(notices.back());

    // Found again without the close calls.
    link.DeviceRemoved = false;
    connect();
    ASSERT_TRUE(transport.RecvCommandJY(0x01, read));
    EXPECT_EQ(replyData(transport.replyRecord()), device.state().block);
}

TEST_F(EmulatorEndToEnd, FindingAgainWhileOpenKeepsTheDevice)
{
    connect();
    // No close comes between the two finds. The second one must leave the open device usable,
    // which the read below proves.
    ASSERT_TRUE(device.findDeviceWithId(0x0C45, 0x2A7D));
    device.openHidMonitor();
    DeviceCommand read = makeCommand(0x41, BlockBytes{0x01, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(transport.RecvCommandJY(0x01, read));
    // An open device does not make every find succeed: the ids are still compared.
    EXPECT_FALSE(device.findDeviceWithId(0x1234, 0x5678));
}

}  // namespace
}  // namespace pavona
