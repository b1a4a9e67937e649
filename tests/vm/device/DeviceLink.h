#pragma once

#include "device/Report.h"

#include <string>

namespace pavona::vm {

// One kernel interface that makes the device appear (uhid, or a USB gadget): it plugs and
// unplugs the device, takes the host's output reports in and sends input reports out.
class DeviceLink {
public:
    virtual ~DeviceLink() = default;
    // Both leave a reason in error on failure; doing what is already done succeeds.
    [[nodiscard]] virtual bool plug(std::string& error) = 0;
    [[nodiscard]] virtual bool unplug(std::string& error) = 0;
    [[nodiscard]] virtual bool pluggedIn() const = 0;
    // The descriptor to poll and the events wanted; -1 when there is nothing to wait for.
    [[nodiscard]] virtual int pollFd() const = 0;
    [[nodiscard]] virtual short pollEvents() const = 0;
    virtual void onReady(short revents) = 0;
    // An input report to the host; dropped while unplugged, as a device that is not there sends nothing.
    virtual void sendInput(const Report& report) = 0;
};

}  // namespace pavona::vm
