/*
 * Drives the HID device backend without a device and over a fake HID library, and checks what it
 * opens, writes, reads and lets go. A test lists interfaces in the fake, then calls
 * findDeviceWithId, which opens a writing and a reading connection to one node. Input queued in
 * the fake comes back through the Qt event loop to a handler that stores it in the fixture, so a
 * test has to run that loop before it looks. The fake counts opens, connections and writes per
 * path, which shows a leak or a wrong choice.
 */
#include "device/CommandTransport.h"
#include "device/HidDeviceAccess.h"
#include "support/FakeEventPump.h"
#include "support/FakeHidApi.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

namespace pavona {
namespace {

using test::FakeEventPump;
using test::FakeHidApi;
using Bytes = FakeHidApi::Bytes;

// Identifiers no real device carries (0 would mean "any" to the enumeration).
constexpr std::uint16_t kAbsentVendor = 0xFFFE;
constexpr std::uint16_t kAbsentProduct = 0xFFFD;

class HidDeviceAccessWithoutDevice : public ::testing::Test {
protected:
    // No fake is passed in by this fixture, so the backend is initialised once for the suite,
    // before the first fixture object is built.
    static void SetUpTestSuite() { ASSERT_TRUE(HidDeviceAccess::initialiseBackend()); }
    HidDeviceAccess device;
};

TEST_F(HidDeviceAccessWithoutDevice, FindReportsNotPresent)
{
    EXPECT_FALSE(device.findDeviceWithId(kAbsentVendor, kAbsentProduct));
    EXPECT_EQ(device.lastFindStatus(), FindStatus::NotPresent);
    // NotPresent comes with no node name, unlike NoPermission, which names the node that refused.
    EXPECT_TRUE(device.lastFindNode().empty());
    EXPECT_FALSE(device.isOpen());
    // Finding again is just as quiet.
    EXPECT_FALSE(device.findDeviceWithId(kAbsentVendor, kAbsentProduct));
    EXPECT_EQ(device.lastFindStatus(), FindStatus::NotPresent);
}

TEST_F(HidDeviceAccessWithoutDevice, CallsWithoutAnOpenDeviceAreHarmless)
{
    // Closing comes first, with nothing open, and again after an openHidMonitor that had no device
    // to work on, so both states are covered.
    device.closeHidMonitor();
    device.closeDevice();
    device.openHidMonitor();
    device.setMonitorMsg(0x464);
    device.outputReport(Report{0x00, 0x00, 0x41});
    device.closeHidMonitor();
    device.closeDevice();
    EXPECT_FALSE(device.isOpen());
    EXPECT_TRUE(device.openNode().empty());
}

// The backend over a fake HID library, with the real event loop for the posted input reports.
class HidDeviceAccessOverFake : public ::testing::Test {
protected:
    static constexpr std::uint16_t kVendor = 0x0C45;
    static constexpr std::uint16_t kProduct = 0x2A7D;

    HidDeviceAccessOverFake()
    {
        // Set before a test opens the device, so that no early report is missed. Reports are
        // appended in the order they arrive.
        device.setInputReportHandler([this](const Report& report) { received.push_back(report); });
    }

    void addVendorInterface(const std::string& path) { api.addInterface(kVendor, kProduct, {path, 0xFF00, 0x0001, 3}); }

    // Runs the event loop until `done`; bounded only so that a failure cannot hang the run.
    template <typename Done>
    bool runUntil(Done done)
    {
        // 5000 rounds with a sleep of 1 ms give the reader at least five seconds. `done` is asked
        // once more after the loop, so a condition met in the last round still counts.
        for (int i = 0; i < 5000 && !done(); ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        return done();
    }

    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both
    // have to outlive `app`; static storage sees to that.
    static int argc;
    static char* argv[];
    QCoreApplication app{argc, argv};
    // Built before `device` and destroyed after it, so the device can still close its connections
    // in the fake while it goes away.
    FakeHidApi api;
    HidDeviceAccess device{api};
    std::vector<Report> received;
};

int HidDeviceAccessOverFake::argc = 1;
char* HidDeviceAccessOverFake::argv[] = {const_cast<char*>("device_tests"), nullptr};

TEST_F(HidDeviceAccessOverFake, WritesTheReadRequestBehindAReportIdOfZero)
{
    addVendorInterface("/dev/hidraw4");
    ASSERT_TRUE(device.findDeviceWithId(kVendor, kProduct));
    FakeEventPump pump;
    LinkState link;
    link.DeviceOpen = true;
    CommandTransport transport{device, pump, link};

    // No reply is queued in the fake, so the receive comes back false; what counts here is what
    // was written.
    DeviceCommand read{0x41, 0x01, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(transport.RecvCommandJY(0x01, read, RequestPasses::SinglePass));

    // 17 bytes go out per write: the report ID of 0, then the 16 bytes of the report. The 0x41 at
    // index 2 of the report is therefore at index 3 here.
    const std::vector<Bytes> expected = {
        {0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x0C, 0x45, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xBD},
        Bytes(17, 0x00),  // the zero report that ends the exchange
    };
    EXPECT_EQ(api.writes("/dev/hidraw4"), expected);
}

struct InterfaceChoice {
    const char* name;
    std::vector<std::uint16_t> usagePages;  // of /dev/hidraw0, /dev/hidraw1, ... in enumeration order
    std::string opened;
};

void PrintTo(const InterfaceChoice& c, std::ostream* os) { *os << c.name; }

class HidInterfaceChoice : public HidDeviceAccessOverFake, public ::testing::WithParamInterface<InterfaceChoice> {};

TEST_P(HidInterfaceChoice, OpensTheVendorDefinedInterfaceElseTheFirst)
{
    const InterfaceChoice& c = GetParam();
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < c.usagePages.size(); ++i) {
        paths.push_back("/dev/hidraw" + std::to_string(i));
        // The position sets the path, so {0x000C, 0xFF00, 0x0001} lists hidraw0 to hidraw2, and
        // hidraw1 has to win.
        api.addInterface(kVendor, kProduct, {paths.back(), c.usagePages[i], 0x0001, static_cast<int>(i)});
    }
    // Its page 0xFF00 is vendor-defined too, so a choice by usage page that ignored the IDs could
    // pick it in the rows without a vendor page of their own.
    api.addInterface(0x046D, 0xC52B, {"/dev/hidraw9", 0xFF00, 0x0001, 2});  // someone else's device

    ASSERT_TRUE(device.findDeviceWithId(kVendor, kProduct));
    EXPECT_EQ(device.openNode(), c.opened);
    EXPECT_EQ(device.lastFindStatus(), FindStatus::Found);
    // One report is sent so that the write counts tell which connection is in use: 1 on the opened
    // path, 0 on the others.
    device.outputReport(Report{0x00, 0x00, 0x41});
    for (const std::string& path : paths) {
        const int expectedConnections = path == c.opened ? 2 : 0;  // the writer and the reader
        EXPECT_EQ(api.openConnections(path), expectedConnections) << path;
        EXPECT_EQ(api.writes(path).size(), path == c.opened ? 1U : 0U) << path;
    }
    EXPECT_EQ(api.opens("/dev/hidraw9"), 0);
}

// The vendor-defined range is 0xFF00 to 0xFFFF, and the rows test both ends and the value just
// below. Where two interfaces qualify, the one listed first wins, even with the higher page
// (0xFFA0 before 0xFF00). Where none does, hidraw0 is taken.
INSTANTIATE_TEST_SUITE_P(
    Table, HidInterfaceChoice,
    ::testing::Values(InterfaceChoice{"one interface", {0x000C}, "/dev/hidraw0"},
                      InterfaceChoice{"vendor page between others", {0x000C, 0xFF00, 0x0001}, "/dev/hidraw1"},
                      InterfaceChoice{"top of the vendor range", {0x0001, 0xFFFF}, "/dev/hidraw1"},
                      InterfaceChoice{"first of two vendor pages", {0x000C, 0xFFA0, 0xFF00}, "/dev/hidraw1"},
                      InterfaceChoice{"0xFEFF is not vendor-defined", {0x000C, 0xFEFF}, "/dev/hidraw0"},
                      InterfaceChoice{"no vendor page", {0x0001, 0x000C}, "/dev/hidraw0"}),
    [](const auto& row) {
        // GoogleTest wants letters, digits and underscores in a parameter name, so "vendor page
        // between others" becomes "vendor_page_between_others".
        std::string name = row.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// A find opens the node twice, so it can be refused at two points; a case says at which.
struct RefusedOpen {
    const char* name;
    int successfulOpens;  // before the refusal: 1 means the writer opened and the reader did not
};

TEST_F(HidDeviceAccessOverFake, RefusedOpenReportsTheNodeAndHoldsNothing)
{
    const RefusedOpen cases[] = {{"first open refused", 0}, {"second open refused", 1}};
    for (const RefusedOpen& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake and a new access object per case keep the counts of one case out of the next.
        FakeHidApi fake;
        fake.addInterface(kVendor, kProduct, {"/dev/hidraw1", 0x000C, 0x0001, 0});
        fake.addInterface(kVendor, kProduct, {"/dev/hidraw2", 0xFF00, 0x0001, 3});
        fake.refuseOpen("/dev/hidraw2", EACCES, c.successfulOpens);
        HidDeviceAccess access{fake};

        EXPECT_FALSE(access.findDeviceWithId(kVendor, kProduct));
        EXPECT_EQ(access.lastFindStatus(), FindStatus::NoPermission);
        EXPECT_EQ(access.lastFindNode(), "/dev/hidraw2");
        EXPECT_FALSE(access.isOpen());
        EXPECT_TRUE(access.openNode().empty());
        // With one successful open before the refusal the writer already held a connection, which
        // has to be given back. With 0 there was nothing to release.
        EXPECT_EQ(fake.openConnections("/dev/hidraw2"), 0);
        EXPECT_EQ(fake.opens("/dev/hidraw1"), 0);  // no fallback to an interface that ignores our commands
        // With nothing open, a report has to be dropped without a write.
        access.outputReport(Report{0x00, 0x00, 0x41});
        EXPECT_TRUE(fake.writes("/dev/hidraw2").empty());
    }
}

TEST_F(HidDeviceAccessOverFake, GoneDeviceIsNotPresentAndReleasesWhatWasOpen)
{
    EXPECT_FALSE(device.findDeviceWithId(kVendor, kProduct));
    EXPECT_EQ(device.lastFindStatus(), FindStatus::NotPresent);

    addVendorInterface("/dev/hidraw4");
    ASSERT_TRUE(device.findDeviceWithId(kVendor, kProduct));
    // Found again while open: the open node is kept.
    ASSERT_TRUE(device.findDeviceWithId(kVendor, kProduct));
    // The 2 are the writer and the reader of the first find; opening again in the second would
    // make it 4.
    EXPECT_EQ(api.opens("/dev/hidraw4"), 2);

    api.unplugAll();
    // The find itself has to notice that the open node is gone and close it, as no closeDevice
    // call comes before it.
    EXPECT_FALSE(device.findDeviceWithId(kVendor, kProduct));
    EXPECT_EQ(device.lastFindStatus(), FindStatus::NotPresent);
    EXPECT_TRUE(device.lastFindNode().empty());
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(api.openConnections("/dev/hidraw4"), 0);
    // The reader has to be out of its read before its connection is closed.
    EXPECT_FALSE(api.closedDuringARead());
}

// Gives 16 bytes that count up from n * 16, so numbered(2) is 0x20 to 0x2F. For n up to 15 no two
// reports share a byte value, so a mixed or shifted report shows.
Bytes numbered(std::uint8_t n)
{
    Bytes report(16);
    for (std::size_t i = 0; i < report.size(); ++i) report[i] = static_cast<std::uint8_t>(n * 16 + i);
    return report;
}

// Bytes beyond the input stay zero. The input must not be longer than a Report, as the copy does
// not check.
Report asReport(const Bytes& bytes)
{
    Report report{};
    std::copy(bytes.begin(), bytes.end(), report.begin());
    return report;
}

TEST_F(HidDeviceAccessOverFake, ReportsReachTheHandlerInOrderAndWhole)
{
    addVendorInterface("/dev/hidraw4");
    ASSERT_TRUE(device.findDeviceWithId(kVendor, kProduct));
    device.openHidMonitor();
    api.queueInput("/dev/hidraw4", numbered(1));
    api.queueInput("/dev/hidraw4", numbered(2));
    // A report unlike its neighbours goes in the middle, to show that zero bytes neither end nor
    // shorten it.
    api.queueInput("/dev/hidraw4",
                   {0x00, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x80, 0xAD, 0xBD, 0x2D, 0xFD, 0x4F, 0x00});
    api.queueInput("/dev/hidraw4", numbered(4));
    api.queueInput("/dev/hidraw4", numbered(5));

    // Waits for at least 5, so that a surplus report fails the comparison below and not the wait.
    ASSERT_TRUE(runUntil([&] { return received.size() >= 5; }));
    const std::vector<Report> expected = {
        asReport(numbered(1)),
        asReport(numbered(2)),
        {0x00, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x80, 0xAD, 0xBD, 0x2D, 0xFD, 0x4F, 0x00},
        asReport(numbered(4)),
        asReport(numbered(5)),
    };
    EXPECT_EQ(received, expected);

    device.closeDevice();
    EXPECT_EQ(api.openConnections("/dev/hidraw4"), 0);
    EXPECT_FALSE(api.closedDuringARead());
}

TEST_F(HidDeviceAccessOverFake, ReadErrorEndsTheReaderAndTheNextFindReopens)
{
    addVendorInterface("/dev/hidraw4");
    ASSERT_TRUE(device.findDeviceWithId(kVendor, kProduct));
    device.openHidMonitor();
    api.queueInput("/dev/hidraw4", numbered(1));
    api.queueInput("/dev/hidraw4", numbered(2));
    api.queueReadError("/dev/hidraw4");
    api.queueInput("/dev/hidraw4", numbered(3));  // behind the error: never read by this reader

    ASSERT_TRUE(runUntil([&] { return received.size() >= 2; }));
    // Give a reader that wrongly went on every chance to post report 3 or read again.
    for (int i = 0; i < 50; ++i) {
        QThread::msleep(1);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(received, (std::vector<Report>{asReport(numbered(1)), asReport(numbered(2))}));
    EXPECT_EQ(api.readsAfterAnError(), 0);

    // Still listed (the removal notice has not come yet): the failed node is opened afresh.
    ASSERT_TRUE(device.findDeviceWithId(kVendor, kProduct));
    // Two opens by the first find and two by this one make 4, while 2 open connections show that
    // the failed pair was closed.
    EXPECT_EQ(api.opens("/dev/hidraw4"), 4);
    EXPECT_EQ(api.openConnections("/dev/hidraw4"), 2);
    // Report 3 stayed queued behind the error and reaches the new reader. openHidMonitor is not
    // called again: the monitoring asked for before the failure carries over.
    ASSERT_TRUE(runUntil([&] { return received.size() >= 3; }));
    EXPECT_EQ(received.back(), asReport(numbered(3)));

    device.closeDevice();
    EXPECT_EQ(api.openConnections("/dev/hidraw4"), 0);
    EXPECT_FALSE(api.closedDuringARead());
    EXPECT_EQ(api.readsAfterAnError(), 0);
}

TEST_F(HidDeviceAccessOverFake, UnplugUnderTheReaderThenCloseCallsSkipped)
{
    addVendorInterface("/dev/hidraw4");
    ASSERT_TRUE(device.findDeviceWithId(kVendor, kProduct));
    device.openHidMonitor();
    api.unplugAll();
    api.queueInput("/dev/hidraw4", numbered(1));
    // There is no event to wait for, so a fixed 50 rounds give a stray report time to turn up.
    for (int i = 0; i < 50; ++i) {
        QThread::msleep(1);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(received.empty());

    // Plugged in again without the close calls: found, opened afresh, reports flow.
    api.addInterface(kVendor, kProduct, {"/dev/hidraw5", 0xFF00, 0x0001, 3});
    ASSERT_TRUE(device.findDeviceWithId(kVendor, kProduct));
    EXPECT_EQ(device.openNode(), "/dev/hidraw5");
    // The find has to release the old node itself, since both close calls were skipped.
    EXPECT_EQ(api.openConnections("/dev/hidraw4"), 0);
    device.openHidMonitor();
    api.queueInput("/dev/hidraw5", numbered(7));
    ASSERT_TRUE(runUntil([&] { return !received.empty(); }));
    // Report 1, queued for the old node, must not turn up here: report 7 stands alone.
    EXPECT_EQ(received, (std::vector<Report>{asReport(numbered(7))}));
    EXPECT_FALSE(api.closedDuringARead());
}

}  // namespace
}  // namespace pavona
