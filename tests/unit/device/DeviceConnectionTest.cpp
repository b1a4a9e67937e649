/*
 * Checks how DeviceConnection opens, loses, resumes and closes its device, on a virtual clock and
 * without hardware. ConnectionRig joins a fake device, the CommandTransport, the shared LinkState
 * and the connection. Its connect() queues the open as an event; the connect then sends the host
 * notice, the effect table and the read request, and the answers come back through the transport.
 * Tests use the duringTable and duringReadBack hooks to land an unplug or a resume inside a
 * running connect. Results are read from the link flags, the status history, the run counters and
 * the written reports.
 */
#include "device/DeviceConnection.h"

#include "device/emulator/FirmwareModel.h"

#include "support/FakeControls.h"
#include "support/FakeDevice.h"
#include "support/FakeEventPump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <optional>
#include <vector>

namespace pavona {
namespace {

using test::FakeControls;
using test::FakeDevice;
using test::FakeEventPump;

// The host notice of a connect as it goes over the wire (check byte worked by hand).
const Report kHostNoticeReport = {0x00, 0x00, 0x6E, 0x00, 0x00, 0x0C, 0x45, 0x00,
                                  0x02, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x8A};
// The same bytes as the emulator's factory table. The tests here check only that command 0x7D goes
// out, not what it carries.
const BlockBytes kTable = {0xC8, 0x69, 0xAC, 0xCE, 0xCD, 0x8A, 0x67, 0xBA};

// A connection over the fake device on the virtual clock. Its steps are stand-ins that do what
// the panel's do on the wire (a table, a read request) and count their runs. Connect requests
// are queued events, as the window queues a click on its open button.
struct ConnectionRig {
    // The handlers and steps capture this, so a rig has to stay at the address where it was built.
    ConnectionRig()
    {
        // Answers reach the transport only through this handler; without it every wait for a reply
        // would end unanswered.
        device.setInputReportHandler([this](const Report& report) { transport.onInputReport(report); });
        // FakeDevice::unplug() runs this handler inside the call, so a test sees a removal without
        // dispatching events. setPresent(true) reports no arrival; tests call OnDeviceArrival()
        // themselves after it.
        device.setHotPlugHandler([this](bool arrived) {
            if (arrived)
                (void)connection.OnDeviceArrival();
            else
                (void)connection.OnDeviceRemoval();
        });
        // Filled in after the connection is built, which works because the ids are read from the
        // controls when a connect runs. They are hexadecimal text in either letter case: "0c45"
        // means 0x0C45.
        controls.setText(ControlId::VendorIdEdit, "0c45");
        controls.setText(ControlId::ProductIdEdit, "2A7D");
    }

    // Runs while the connection member is still being initialised, so the callbacks only capture
    // this here and use connection later, when they are called.
    DeviceConnection::Steps steps()
    {
        DeviceConnection::Steps s;
        s.sendEffectTable = [this] {
            ++tableRuns;
            // The hook runs before the command is sent, so an event it schedules at 0 ms is taken
            // in by the waits that follow, in the middle of the connect.
            if (duringTable) duringTable();
            // The step returns nothing, so a failed send is not reported from here; the connection
            // has to notice a lost device by itself before it goes on to the read-back.
            DeviceCommand record = makeCommand(0x7D, kTable);
            (void)transport.SendCommandJY(0x3D, record);
            pump.sleep(50);
        };
        s.readBack = [this] {
            ++readBackRuns;
            // Taken before the hook and the request, so it shows what an observer is told while
            // the read-back is still outstanding.
            statusInReadBack = connection.status();
            if (duringReadBack) duringReadBack();
            // Sub-code 0x01 asks for the voice block and is answered with code 0x01, the first
            // argument of RecvCommandJY. The result is false when an unplug ends the wait.
            DeviceCommand record = makeCommand(0x41, BlockBytes{0x01, 0, 0, 0, 0, 0, 0, 0});
            readBackAnswered = transport.RecvCommandJY(0x01, record);
        };
        s.makeDefaultAudioDevice = [this] { ++defaultDeviceRuns; };
        s.afterClose = [this] { ++afterCloseRuns; };
        s.statusChanged = [this] { statuses.push_back(connection.status()); };
        return s;
    }

    // Command reports written, zero reports left out.
    [[nodiscard]] std::vector<Report> commands() const
    {
        // An exchange ends with an all-zero report, so a full connect writes six reports but gives
        // three here: notice, table and read request.
        std::vector<Report> all;
        for (const Report& r : device.writtenReports())
            if (std::any_of(r.begin(), r.end(), [](std::uint8_t b) { return b != 0; })) all.push_back(r);
        return all;
    }

    void connect()
    {
        // RequestConnect() only queues OnOpenDevice(). dispatchAll() runs it, and events that fall
        // due during the connect's own waits run nested inside it.
        connection.RequestConnect();
        pump.dispatchAll();
    }

    // Declaration order is construction order: the device needs the pump, the transport needs
    // device, pump and link, and the connection takes all but the pump directly, so it comes last.
    FakeEventPump pump;
    FakeDevice device{pump};
    LinkState link;
    CommandTransport transport{device, pump, link};
    FakeControls controls;
    int connectRequests = 0;
    int tableRuns = 0;
    int readBackRuns = 0;
    bool readBackAnswered = false;
    int defaultDeviceRuns = 0;
    int afterCloseRuns = 0;
    std::function<void()> duringTable;
    std::function<void()> duringReadBack;
    std::vector<ConnectionStatus> statuses;
    // Empty until a read-back has run, so comparing it with a status also fails if the step was
    // never reached.
    std::optional<ConnectionStatus> statusInReadBack;
    DeviceConnection connection{device, transport, link, controls,
                                [this] {
                                    // Only counts and queues: the open runs from the event loop,
                                    // after the call that asked for it has returned.
                                    ++connectRequests;
                                    pump.schedule(0, [this] { connection.OnOpenDevice(); });
                                },
                                steps()};
};

// GoogleTest builds a new fixture for each test, so counters, statuses and the virtual clock start
// afresh.
class DeviceConnectionTest : public testing::Test {
protected:
    ConnectionRig rig;
};

TEST_F(DeviceConnectionTest, FullConnect)
{
    rig.connect();
    EXPECT_TRUE(rig.link.DeviceOpen);
    EXPECT_TRUE(rig.link.DeviceConnected);
    EXPECT_EQ(rig.connection.status(), ConnectionStatus::Connected);
    const std::vector<Report> sent = rig.commands();
    ASSERT_EQ(sent.size(), 3U);
    EXPECT_EQ(sent[0], kHostNoticeReport);
    // Byte 2 of an output report is the command, like the 0x6E in kHostNoticeReport.
    EXPECT_EQ(sent[1][2], 0x7D);
    EXPECT_EQ(sent[2][2], 0x41);
    EXPECT_EQ(rig.readBackRuns, 1);
    EXPECT_TRUE(rig.readBackAnswered);
    EXPECT_EQ(rig.defaultDeviceRuns, 1);
    EXPECT_EQ(rig.device.openMonitorCalls(), 1);
    EXPECT_EQ(rig.device.lastMonitorMsg(), 0x464U);
    EXPECT_TRUE(rig.controls.isEnabled(ControlId::CloseDeviceButton));
    EXPECT_FALSE(rig.controls.isEnabled(ControlId::OpenDeviceButton));
    // The 4 is the notice's fourth data byte, byte 10 of kHostNoticeReport, so the device has
    // parsed the same report that was compared above.
    EXPECT_EQ(rig.device.model().lastHostNotice(), std::optional<std::uint8_t>{4});
}

TEST_F(DeviceConnectionTest, ItReadsAsConnectedOnlyOnceTheReadBackIsDone)
{
    // The window and the control socket are asked during the connect's waits; until the
    // read-back has enabled the controls, a script told "connected" would be refused.
    rig.connect();
    EXPECT_EQ(rig.statusInReadBack, ConnectionStatus::Connecting);
    // Exactly two entries: a repeated notification or an early Connected would fail here.
    EXPECT_EQ(rig.statuses, (std::vector<ConnectionStatus>{ConnectionStatus::Connecting, ConnectionStatus::Connected}));
}

TEST_F(DeviceConnectionTest, ConnectRequestWhileOpenDoesNothing)
{
    rig.connect();
    // Counts all reports, zero reports included, so even a single extra write by the second
    // request would show.
    const std::size_t written = rig.device.writtenReports().size();
    const int finds = rig.device.findCalls();
    rig.connect();
    EXPECT_EQ(rig.device.findCalls(), finds);
    EXPECT_EQ(rig.device.writtenReports().size(), written);
    EXPECT_FALSE(rig.connection.OnDeviceArrival()) << "an arrival while open is passed on";
    // Runs whatever the arrival might have queued; only then does an unchanged find count prove
    // that no connect is on its way.
    rig.pump.dispatchAll();
    EXPECT_EQ(rig.device.findCalls(), finds);
}

// A device that never answers keeps the host notice repeating, and the event loop keeps
// running, until it is unplugged.
TEST_F(DeviceConnectionTest, SilentDeviceKeepsTheHostNoticeRepeatingUntilUnplugged)
{
    rig.device.scriptReplies({});
    std::vector<std::int64_t> served;
    // Nine events at 1000 to 9000 ms, then the unplug at 10000 ms. They have to be scheduled
    // first, because connect() does not return until the unplug ends the repeating.
    for (int t = 1000; t <= 9000; t += 1000) rig.pump.schedule(t, [&] { served.push_back(rig.pump.now()); });
    rig.pump.schedule(10000, [&] { rig.device.unplug(); });
    rig.connect();

    EXPECT_GE(rig.pump.now(), 10000);
    EXPECT_EQ(served.size(), 9U) << "events ran during the wait";
    const std::vector<Report> sent = rig.commands();
    // Ten seconds of silence must bring at least ten notices, one a second on average; the exact
    // interval is left open.
    EXPECT_GE(sent.size(), 10U);
    for (const Report& r : sent) EXPECT_EQ(r, kHostNoticeReport);
    EXPECT_EQ(rig.tableRuns, 0);
    EXPECT_EQ(rig.readBackRuns, 0);
    EXPECT_FALSE(rig.link.DeviceOpen);
    EXPECT_FALSE(rig.link.DeviceConnected);
    EXPECT_TRUE(rig.link.DeviceRemoved);
    EXPECT_EQ(rig.connection.status(), ConnectionStatus::NoDevice);
    EXPECT_FALSE(rig.controls.isEnabled(ControlId::CloseDeviceButton));
    EXPECT_TRUE(rig.controls.isEnabled(ControlId::OpenDeviceButton));
    EXPECT_GE(rig.afterCloseRuns, 1);
}

// A wrong answer ends the connect at once, while silence, in the test above, makes the notice
// repeat.
TEST_F(DeviceConnectionTest, HostNoticeAnsweredWithAnotherCodeCloses)
{
    // The device answers the notice with code 0x00 instead of 0xEE.
    rig.device.scriptReplies({FirmwareModel::makeDeviceReport(0x00, BlockBytes{})});
    rig.connect();
    EXPECT_FALSE(rig.link.DeviceOpen);
    EXPECT_EQ(rig.tableRuns, 0);
    EXPECT_EQ(rig.device.closeDeviceCalls(), 1) << "open, so the library closes it";
    EXPECT_EQ(rig.device.closeMonitorCalls(), 1);
    EXPECT_EQ(rig.afterCloseRuns, 1);
}

TEST_F(DeviceConnectionTest, UnplugDuringTheEffectTableStep)
{
    // Scheduled at 0 ms, the unplug comes with the next dispatch inside the table step, not inside
    // the hook itself.
    rig.duringTable = [&] { rig.pump.schedule(0, [&] { rig.device.unplug(); }); };
    rig.connect();
    EXPECT_EQ(rig.tableRuns, 1);
    EXPECT_EQ(rig.readBackRuns, 0) << "no read-back on a closed device";
    EXPECT_EQ(rig.defaultDeviceRuns, 0);
    EXPECT_FALSE(rig.link.DeviceOpen);
    EXPECT_FALSE(rig.link.DeviceConnected);
    EXPECT_TRUE(rig.link.DeviceRemoved);
    EXPECT_EQ(rig.afterCloseRuns, 1);
    EXPECT_EQ(rig.connection.status(), ConnectionStatus::NoDevice);
    EXPECT_FALSE(rig.controls.isEnabled(ControlId::CloseDeviceButton));
    EXPECT_TRUE(rig.controls.isEnabled(ControlId::OpenDeviceButton));
}

// The read-back waits for the device's answer; an unplug inside that wait leaves nothing to make
// the default sound device of.
TEST_F(DeviceConnectionTest, UnplugDuringTheReadBackSkipsTheDefaultAudioStep)
{
    rig.duringReadBack = [&] { rig.pump.schedule(0, [&] { rig.device.unplug(); }); };
    rig.connect();
    EXPECT_EQ(rig.readBackRuns, 1);
    // The request was already under way, so its wait has to end with false rather than with data.
    EXPECT_FALSE(rig.readBackAnswered);
    EXPECT_EQ(rig.defaultDeviceRuns, 0);
    EXPECT_FALSE(rig.link.DeviceOpen);
    EXPECT_TRUE(rig.link.DeviceRemoved);
    EXPECT_EQ(rig.afterCloseRuns, 1);
    EXPECT_EQ(rig.connection.status(), ConnectionStatus::NoDevice);
    EXPECT_EQ(rig.statuses.back(), ConnectionStatus::NoDevice);
}

// Unplugged and plugged in again while the connect waits for the table: the new connect runs in
// full inside that wait, and the interrupted one does not go on after it.
TEST_F(DeviceConnectionTest, ReplugDuringTheEffectTableStepConnectsOnce)
{
    rig.duringTable = [&] {
        rig.duringTable = nullptr;
        // Events due at the same time run in the order they were scheduled, so the removal comes
        // before the arrival.
        rig.pump.schedule(0, [&] { rig.device.unplug(); });
        rig.pump.schedule(0, [&] {
            rig.device.setPresent(true);
            (void)rig.connection.OnDeviceArrival();
        });
    };
    rig.connect();
    EXPECT_EQ(rig.connectRequests, 2);
    // Two table steps but one read-back. When the outer table step returns, the inner connect has
    // already set DeviceOpen again, so that flag alone cannot tell the outer connect that it was
    // interrupted; relying on it would give a second read-back.
    EXPECT_EQ(rig.tableRuns, 2);
    EXPECT_EQ(rig.readBackRuns, 1);
    EXPECT_TRUE(rig.readBackAnswered);
    EXPECT_EQ(rig.defaultDeviceRuns, 1);
    EXPECT_TRUE(rig.link.DeviceOpen);
    EXPECT_TRUE(rig.link.DeviceConnected);
    EXPECT_EQ(rig.connection.status(), ConnectionStatus::Connected);
    EXPECT_EQ(rig.statuses.back(), ConnectionStatus::Connected);
}

TEST_F(DeviceConnectionTest, MouseArrivingWhileClosed)
{
    rig.device.setPresent(false);  // only a mouse comes and goes
    rig.link.DeviceRemoved = true;
    // Repeated to show that a failed find leaves the connection ready for the next arrival. In the
    // first round the find count is 0 before dispatchAll() and 1 after it.
    for (int arrival = 1; arrival <= 3; ++arrival) {
        EXPECT_TRUE(rig.connection.OnDeviceArrival());
        EXPECT_FALSE(rig.link.DeviceRemoved);
        EXPECT_EQ(rig.device.findCalls(), arrival - 1) << "the connect runs later, from the event loop";
        rig.pump.dispatchAll();
        EXPECT_EQ(rig.device.findCalls(), arrival);
    }
    EXPECT_EQ(rig.connectRequests, 3);
    EXPECT_EQ(rig.device.openMonitorCalls(), 0);
    EXPECT_TRUE(rig.device.writtenReports().empty());
    EXPECT_FALSE(rig.link.DeviceOpen);
    EXPECT_EQ(rig.connection.status(), ConnectionStatus::NoDevice);
    EXPECT_FALSE(rig.connection.OnDeviceRemoval()) << "a removal while closed is passed on";
}

TEST_F(DeviceConnectionTest, MouseLeavingWhileConnected)
{
    rig.connect();
    const std::size_t written = rig.device.writtenReports().size();
    // Called directly instead of through unplug(), so our device is still present. The connection
    // has to tell this from losing its own device and leave the link as it is.
    EXPECT_TRUE(rig.connection.OnDeviceRemoval());
    EXPECT_EQ(rig.device.openMonitorCalls(), 2) << "monitor re-armed";
    EXPECT_EQ(rig.device.lastMonitorMsg(), 0x464U);
    EXPECT_TRUE(rig.link.DeviceOpen);
    EXPECT_TRUE(rig.link.DeviceConnected);
    EXPECT_FALSE(rig.link.DeviceRemoved);
    EXPECT_EQ(rig.device.closeMonitorCalls(), 0);
    EXPECT_EQ(rig.device.closeDeviceCalls(), 0);
    EXPECT_EQ(rig.afterCloseRuns, 0);
    EXPECT_EQ(rig.device.writtenReports().size(), written);
    EXPECT_EQ(rig.connection.status(), ConnectionStatus::Connected);
}

TEST_F(DeviceConnectionTest, OurDeviceUnpluggedAndPluggedInAgain)
{
    rig.connect();
    rig.device.unplug();
    EXPECT_TRUE(rig.link.DeviceRemoved);
    EXPECT_FALSE(rig.link.DeviceConnected);
    EXPECT_FALSE(rig.link.DeviceOpen);
    EXPECT_EQ(rig.afterCloseRuns, 1);
    EXPECT_EQ(rig.device.closeMonitorCalls(), 0) << "the library's close operations are not called";
    EXPECT_EQ(rig.device.closeDeviceCalls(), 0);
    EXPECT_EQ(rig.connection.status(), ConnectionStatus::NoDevice);

    // Clears only the reports. The run counters go on, which is why readBackRuns is expected to be
    // 2 below.
    rig.device.clearWrittenReports();
    rig.device.setPresent(true);
    EXPECT_TRUE(rig.connection.OnDeviceArrival());
    EXPECT_FALSE(rig.link.DeviceRemoved);
    rig.pump.dispatchAll();
    const std::vector<Report> sent = rig.commands();
    ASSERT_EQ(sent.size(), 3U);
    EXPECT_EQ(sent[0], kHostNoticeReport);
    EXPECT_EQ(sent[1][2], 0x7D);
    EXPECT_EQ(sent[2][2], 0x41);
    EXPECT_EQ(rig.readBackRuns, 2);
    EXPECT_TRUE(rig.readBackAnswered);
    EXPECT_TRUE(rig.link.DeviceOpen);
    EXPECT_TRUE(rig.link.DeviceConnected);
    EXPECT_EQ(rig.connection.status(), ConnectionStatus::Connected);
}

TEST_F(DeviceConnectionTest, NoPermissionNamesTheNodeAndTheNextArrivalTriesAgain)
{
    rig.device.setUnopenable("/dev/hidraw5");
    rig.connect();
    EXPECT_FALSE(rig.link.DeviceOpen);
    EXPECT_EQ(rig.connection.status(), ConnectionStatus::NoPermission);
    EXPECT_EQ(rig.connection.problemNode(), "/dev/hidraw5");
    // back() on an empty vector is undefined, so the test stops here if no status was reported.
    ASSERT_FALSE(rig.statuses.empty());
    EXPECT_EQ(rig.statuses.back(), ConnectionStatus::NoPermission);
    EXPECT_TRUE(rig.device.writtenReports().empty());

    // An empty node lifts the refusal. Nothing is retried until the arrival below asks for a new
    // connect.
    rig.device.setUnopenable("");
    EXPECT_TRUE(rig.connection.OnDeviceArrival());
    rig.pump.dispatchAll();
    EXPECT_EQ(rig.connection.status(), ConnectionStatus::Connected);
    EXPECT_EQ(rig.connection.problemNode(), "");
    EXPECT_EQ(rig.statuses.back(), ConnectionStatus::Connected);
}

TEST_F(DeviceConnectionTest, EngineeringFieldsNameTheDevice)
{
    // One digit away from the attached device's 2A7D, so the find is tried once and fails.
    rig.controls.setText(ControlId::ProductIdEdit, "2A7E");
    rig.connect();
    EXPECT_EQ(rig.device.findCalls(), 1);
    EXPECT_FALSE(rig.link.DeviceOpen);
    EXPECT_TRUE(rig.device.writtenReports().empty());
}

TEST_F(DeviceConnectionTest, CloseButtonClosesTheLibrary)
{
    rig.connect();
    rig.connection.OnCloseDevice();
    EXPECT_EQ(rig.device.closeMonitorCalls(), 1);
    EXPECT_EQ(rig.device.closeDeviceCalls(), 1);
    EXPECT_FALSE(rig.link.DeviceOpen);
    // An open device is therefore recognised by DeviceOpen, not by this flag. OnResume() differs
    // from the close button here: it clears both.
    EXPECT_TRUE(rig.link.DeviceConnected) << "only an unplug clears it";
    EXPECT_EQ(rig.afterCloseRuns, 1);
}

// After a resume the device is brought into step afresh: the old connection is closed through
// the library, without the leaving notice, and the whole connect runs again.
TEST_F(DeviceConnectionTest, ResumeWhileConnectedClosesQuietlyAndConnectsInFull)
{
    rig.connect();
    // From here on the reports and statuses belong to the resume alone, while a run counter of 2
    // still includes the first connect.
    rig.device.clearWrittenReports();
    rig.statuses.clear();
    rig.connection.OnResume();
    EXPECT_EQ(rig.device.closeMonitorCalls(), 1);
    EXPECT_EQ(rig.device.closeDeviceCalls(), 1);
    EXPECT_FALSE(rig.link.DeviceOpen);
    EXPECT_FALSE(rig.link.DeviceConnected) << "nothing is known of the device until it is read back";
    EXPECT_TRUE(rig.device.writtenReports().empty()) << "the connect runs later, from the event loop";
    rig.pump.dispatchAll();

    const std::vector<Report> sent = rig.commands();
    ASSERT_EQ(sent.size(), 3U);
    EXPECT_EQ(sent[0], kHostNoticeReport);
    EXPECT_EQ(sent[1][2], 0x7D);
    EXPECT_EQ(sent[2][2], 0x41);
    EXPECT_EQ(rig.tableRuns, 2);
    EXPECT_EQ(rig.readBackRuns, 2);
    EXPECT_EQ(rig.defaultDeviceRuns, 2);
    EXPECT_EQ(rig.afterCloseRuns, 1);
    // NoDevice comes from the quiet close, the other two from the queued connect.
    const std::vector<ConnectionStatus> expected = {ConnectionStatus::NoDevice, ConnectionStatus::Connecting,
                                                    ConnectionStatus::Connected};
    EXPECT_EQ(rig.statuses, expected);
}

TEST_F(DeviceConnectionTest, ResumeWhileClosed)
{
    struct Case {
        const char* name;
        bool present;
        ConnectionStatus after;
        // 3 is a whole connect: notice, table and read request. 0 means that the find failed
        // before anything was written.
        std::size_t commands;
    };
    const Case cases[] = {
        {"device attached", true, ConnectionStatus::Connected, 3},
        {"nothing attached", false, ConnectionStatus::NoDevice, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each case, as the counts below would otherwise include the case before.
        ConnectionRig r;
        r.device.setPresent(c.present);
        r.connection.OnResume();
        r.pump.dispatchAll();
        EXPECT_EQ(r.connectRequests, 1);
        EXPECT_EQ(r.device.findCalls(), 1);
        EXPECT_EQ(r.device.closeDeviceCalls(), 0) << "nothing was open";
        EXPECT_EQ(r.afterCloseRuns, 0);
        EXPECT_EQ(r.commands().size(), c.commands);
        EXPECT_EQ(r.connection.status(), c.after);
    }
}

// A resume taken in while a connect waits for the device: that connect stops, the new one runs.
TEST_F(DeviceConnectionTest, ResumeDuringTheEffectTableStepConnectsOnceMore)
{
    rig.duringTable = [&] {
        rig.duringTable = nullptr;
        rig.pump.schedule(0, [&] { rig.connection.OnResume(); });
    };
    rig.connect();
    EXPECT_EQ(rig.connectRequests, 2);
    EXPECT_EQ(rig.tableRuns, 2);
    EXPECT_EQ(rig.readBackRuns, 1) << "the interrupted connect does not read back";
    EXPECT_EQ(rig.defaultDeviceRuns, 1);
    // The resume closes through the library, hence one call; after an unplug, as in the replug
    // test, the library's close is not called.
    EXPECT_EQ(rig.device.closeDeviceCalls(), 1);
    EXPECT_TRUE(rig.link.DeviceConnected);
    EXPECT_EQ(rig.connection.status(), ConnectionStatus::Connected);
}

}  // namespace
}  // namespace pavona
