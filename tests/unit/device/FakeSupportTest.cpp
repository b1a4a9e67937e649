/*
 * Checks the two fakes that the device tests rest on: the virtual clock with its event queue, and
 * the fake device. The pump keeps time and order: sleeping only makes events ready, and
 * dispatching runs them. The device uses it to deliver answers after a set latency. If these rules
 * shift, the timing in the connection tests shifts with them.
 */
#include "device/CommandTransport.h"
#include "support/FakeDevice.h"
#include "support/FakeEventPump.h"

#include <gtest/gtest.h>

#include <string>

namespace pavona::test {
namespace {

TEST(FakeEventPump, SleepReleasesDueEventsAndEachDispatchRunsOne)
{
    FakeEventPump pump;
    std::string order;
    pump.schedule(15, [&] { order += 'c'; });
    pump.schedule(5, [&] { order += 'a'; });
    pump.schedule(5, [&] { order += 'b'; });
    pump.schedule(40, [&] { order += 'x'; });

    // At time 0 nothing is due. sleep(10) makes a and b ready and one dispatch runs a; the second
    // sleep reaches 20 and adds c, so dispatchAll() runs b, then c. x, due at 40, stays scheduled.
    EXPECT_FALSE(pump.dispatchPending());
    pump.sleep(10);
    EXPECT_EQ(pump.pendingCount(), 2u);
    EXPECT_TRUE(pump.dispatchPending());
    EXPECT_EQ(order, "a");
    pump.sleep(10);
    pump.dispatchAll();
    EXPECT_EQ(order, "abc");
    EXPECT_EQ(pump.now(), 20);
    EXPECT_EQ(pump.sleeps(), (std::vector<int>{10, 10}));
    EXPECT_EQ(pump.scheduledCount(), 1u);
}

TEST(FakeDevice, AnswersAfterItsLatencyAndOnlyWhileMonitored)
{
    FakeEventPump pump;
    FakeDevice device(pump);
    std::vector<Report> received;
    device.setInputReportHandler([&](const Report& r) { received.push_back(r); });
    ASSERT_TRUE(device.findDeviceWithId(FakeDevice::kVendorId, FakeDevice::kProductId));
    device.setLatency(3);
    const Report read = buildOutputReport(makeCommand(0x41, BlockBytes{0x01, 0, 0, 0, 0, 0, 0, 0}));

    // Still recorded as written, but never answered, not even after the monitor opens; only one
    // reply arrives in the end.
    device.outputReport(read);  // monitor still closed
    pump.advance(3);
    pump.dispatchAll();
    EXPECT_TRUE(received.empty());

    device.openHidMonitor();
    device.outputReport(read);
    pump.advance(2);
    pump.dispatchAll();
    EXPECT_TRUE(received.empty());
    pump.advance(1);
    pump.dispatchAll();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], FirmwareModel::makeDeviceReport(0x01, FirmwareModel::kFactoryBlock));
    EXPECT_EQ(device.writtenReports(), (std::vector<Report>{read, read}));
}

TEST(FakeDevice, FindReportsAbsenceAndUnopenableNodes)
{
    FakeEventPump pump;
    FakeDevice device(pump);
    EXPECT_FALSE(device.findDeviceWithId(0x1234, FakeDevice::kProductId));
    EXPECT_EQ(device.lastFindStatus(), FindStatus::NotPresent);
    device.setUnopenable("/dev/hidraw3");
    EXPECT_FALSE(device.findDeviceWithId(FakeDevice::kVendorId, FakeDevice::kProductId));
    EXPECT_EQ(device.lastFindStatus(), FindStatus::NoPermission);
    EXPECT_EQ(device.lastFindNode(), "/dev/hidraw3");
    // Empty again means openable, so the next failure comes from absence alone, and the node of
    // the earlier failure must be gone.
    device.setUnopenable({});
    device.setPresent(false);
    EXPECT_FALSE(device.findDeviceWithId(FakeDevice::kVendorId, FakeDevice::kProductId));
    EXPECT_EQ(device.lastFindStatus(), FindStatus::NotPresent);
    EXPECT_TRUE(device.lastFindNode().empty());
}

}  // namespace
}  // namespace pavona::test
