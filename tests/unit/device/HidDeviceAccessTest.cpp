#include "device/HidDeviceAccess.h"

#include <gtest/gtest.h>

namespace pavona {
namespace {

// Identifiers no real device carries (0 would mean "any" to the enumeration).
constexpr std::uint16_t kAbsentVendor = 0xFFFE;
constexpr std::uint16_t kAbsentProduct = 0xFFFD;

class HidDeviceAccessWithoutDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(HidDeviceAccess::initialiseBackend()); }
    HidDeviceAccess device;
};

TEST_F(HidDeviceAccessWithoutDevice, FindReportsNotPresent)
{
    EXPECT_FALSE(device.findDeviceWithId(kAbsentVendor, kAbsentProduct));
    EXPECT_EQ(device.lastFindStatus(), FindStatus::NotPresent);
    EXPECT_TRUE(device.lastFindNode().empty());
    EXPECT_FALSE(device.isOpen());
    // Finding again is just as quiet.
    EXPECT_FALSE(device.findDeviceWithId(kAbsentVendor, kAbsentProduct));
    EXPECT_EQ(device.lastFindStatus(), FindStatus::NotPresent);
}

TEST_F(HidDeviceAccessWithoutDevice, CallsWithoutAnOpenDeviceAreHarmless)
{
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

}  // namespace
}  // namespace pavona
