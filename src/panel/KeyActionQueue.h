#pragma once

#include "core/Bytes.h"

#include <functional>
#include <set>

namespace pavona {

// Between the report handler and HardwareKeys: each key report's action is queued to the UI
// thread, but one that is already waiting there is not queued again. A key held down or a
// flooding device would otherwise grow the queue faster than actions run, and the actions
// would go on long after the reports stopped; the copy dropped here is the one DispatchDeviceKey
// would have dropped as busy, since it would run while the first one waits for the device.
class KeyActionQueue {
public:
    using Post = std::function<void(std::function<void()>)>;
    using Run = std::function<void(const BlockBytes&)>;

    // post hands a function to the UI thread's queue; run is the action.
    KeyActionQueue(Post post, Run run) : post_(std::move(post)), run_(std::move(run)) {}

    // False when the same key data is already waiting.
    bool push(const BlockBytes& keyData)
    {
        if (!waiting_.insert(keyData).second) return false;
        post_([this, keyData] {
            waiting_.erase(keyData);
            run_(keyData);
        });
        return true;
    }

    [[nodiscard]] std::size_t waiting() const { return waiting_.size(); }

private:
    Post post_;
    Run run_;
    std::set<BlockBytes> waiting_;
};

}  // namespace pavona
