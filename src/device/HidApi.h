#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pavona {

// One HID interface (one hidraw node) of a device, as the enumeration lists it.
struct HidInterfaceInfo {
    std::string path;
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    int interfaceNumber = -1;
};

// One open node. Destroying it closes the node; it must not be destroyed while a read on it runs.
class HidConnection {
public:
    virtual ~HidConnection() = default;

    // Writes one output report; data[0] is the report id. The number of bytes written, or -1.
    virtual int write(const std::uint8_t* data, std::size_t length) = 0;
    // Waits up to timeoutMs for an input report: the number of bytes read, 0 when none came in
    // time, -1 when the node failed (typically unplugged).
    virtual int readTimeout(std::uint8_t* data, std::size_t length, int timeoutMs) = 0;
    // What went wrong with the last failed call.
    [[nodiscard]] virtual std::string errorText() = 0;
};

// The few calls HidDeviceAccess makes of the HID library, so that it runs against a fake one.
class HidApi {
public:
    virtual ~HidApi() = default;

    // The interfaces of all devices with these identifiers, in enumeration order.
    [[nodiscard]] virtual std::vector<HidInterfaceInfo> enumerate(std::uint16_t vendorId, std::uint16_t productId) = 0;
    // Null when the node cannot be opened; openErrorText() then says why.
    [[nodiscard]] virtual std::unique_ptr<HidConnection> openPath(const std::string& path) = 0;
    [[nodiscard]] virtual std::string openErrorText() = 0;
};

// The HID library itself (hidapi over hidraw).
[[nodiscard]] HidApi& systemHidApi();
// Initialises the library once for the process; false when it cannot be used.
[[nodiscard]] bool initialiseSystemHidApi();
// Releases the library's process-wide state; call after every connection is closed.
void shutdownSystemHidApi();

}  // namespace pavona
