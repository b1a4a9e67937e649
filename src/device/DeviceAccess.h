#pragma once

#include "device/Report.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pavona {

// Our device's USB identifiers: what a connection looks for and a removal is judged against.
inline constexpr std::uint16_t kDeviceVendorId = 0x0C45;
inline constexpr std::uint16_t kDeviceProductId = 0x2A7D;

// Why the last find did or did not yield a device. A device that is present but cannot be opened
// (typically no permission on its hidraw node) must not look like "no device" to the user.
enum class FindStatus {
    Found,
    NotPresent,
    NoPermission,  // present, but opening its node failed; see lastFindNode()
};

// The six operations the panel needs of the device-access layer, plus the input-report event.
// Every call comes from the UI thread. The input-report handler is called on the UI thread, from
// its event loop, never from inside one of these calls.
class DeviceAccess {
public:
    using InputReportHandler = std::function<void(const Report&)>;

    virtual ~DeviceAccess() = default;

    // Finds and opens the device with these identifiers; true when found. Finding again while a
    // device is open, or after an unplug without the close calls, must work.
    [[nodiscard]] virtual bool findDeviceWithId(std::uint16_t vendorId, std::uint16_t productId) = 0;
    // From now on input reports of the found device reach the handler. May be called again
    // without closing; the second call re-arms the monitor.
    virtual void openHidMonitor() = 0;
    // Kept for the calling order of the interface; the message number has no meaning on Linux.
    virtual void setMonitorMsg(std::uint32_t message) = 0;
    // Sends one 16-byte output report. Failures are not reported: the caller's wait runs out.
    virtual void outputReport(const Report& report) = 0;
    virtual void closeHidMonitor() = 0;
    virtual void closeDevice() = 0;

    [[nodiscard]] virtual std::uint16_t vendorId() const = 0;
    [[nodiscard]] virtual std::uint16_t productId() const = 0;

    [[nodiscard]] virtual FindStatus lastFindStatus() const = 0;
    // Path of the node that could not be opened, for NoPermission; empty otherwise.
    [[nodiscard]] virtual std::string lastFindNode() const = 0;

    void setInputReportHandler(InputReportHandler handler) { inputReportHandler_ = std::move(handler); }

protected:
    void deliverInputReport(const Report& report) const
    {
        if (inputReportHandler_) inputReportHandler_(report);
    }

private:
    InputReportHandler inputReportHandler_;
};

}  // namespace pavona
