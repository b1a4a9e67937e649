#pragma once

#include "DeviceCore.h"
#include "DeviceLink.h"

#include <string>
#include <string_view>

namespace pavona::vm {

// The test's handle on the device: one command line in, the answer out. Every answer ends with
// a line "ok" or "error: REASON", so a client reads up to that line.
//   plug | unplug | state | log | log-clear | knob NAME VALUE | quit
class ControlSession {
public:
    ControlSession(DeviceCore& core, DeviceLink& link) : core_(core), link_(link) {}

    // The answer, lines ending in '\n'; empty for an empty line.
    [[nodiscard]] std::string handleLine(std::string_view line);
    [[nodiscard]] bool quitRequested() const { return quit_; }

private:
    DeviceCore& core_;
    DeviceLink& link_;
    bool quit_ = false;
};

}  // namespace pavona::vm
