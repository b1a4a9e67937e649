/*
 * Wires a transport, a fake device and a virtual clock into one object, and adds helpers that
 * build commands and lists of durations for tests. Commands go from the transport to the device;
 * replies come back as pump events through the input-report handler.
 */
#pragma once

#include "device/CommandTransport.h"
#include "support/FakeDevice.h"
#include "support/FakeEventPump.h"

#include <vector>

namespace pavona::test {

// A transport on the virtual clock, talking to a FakeDevice that is found, monitored and open.
struct TransportRig {
    TransportRig()
    {
        // The handler holds this, so a rig has to stay where it was built: a copy's device would
        // report to the first rig.
        device.setInputReportHandler([this](const Report& report) { transport.onInputReport(report); });
        (void)device.findDeviceWithId(FakeDevice::kVendorId, FakeDevice::kProductId);
        device.openHidMonitor();
        link.DeviceOpen = true;
        link.DeviceConnected = true;
    }

    // Runs `action` at virtual time now() + delayMs, from the event loop.
    template <typename Action>
    void at(std::int64_t delayMs, Action action)
    {
        pump.schedule(delayMs, action);
    }

    // The order of declaration matters: the device is built from the pump, and the transport from
    // all three members above it.
    FakeEventPump pump;
    FakeDevice device{pump};
    LinkState link;
    CommandTransport transport{device, pump, link};
};

inline std::vector<int> repeated(int count, int ms) { return std::vector<int>(static_cast<std::size_t>(count), ms); }

inline std::vector<int> joined(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline DeviceCommand voiceBlockCommand(const BlockBytes& block) { return makeCommand(0x60, block); }
inline DeviceCommand readBlockRequest() { return makeCommand(0x41, BlockBytes{0x01, 0, 0, 0, 0, 0, 0, 0}); }
inline DeviceCommand hostNotice(std::uint8_t mode)
{
    return makeCommand(0x6E, BlockBytes{0x00, 0x02, 0x01, mode, 0, 0, 0, 0});
}

inline const Report kZeroReport{};

}  // namespace pavona::test
