#pragma once

#include <cstdint>

namespace pavona {

// Everything the transport does while it waits for the device goes through this, so tests can
// replace the real clock and event loop with a virtual one and check every pause exactly.
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void sleep(int milliseconds) = 0;
    // Runs pending events of the calling thread; true when at least one ran.
    virtual bool dispatchPending() = 0;
    // Monotonic milliseconds.
    [[nodiscard]] virtual std::int64_t now() = 0;
};

}  // namespace pavona
