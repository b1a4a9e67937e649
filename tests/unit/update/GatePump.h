#pragma once

#include "device/EventPump.h"
#include "support/FakeEventPump.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace pavona::test {

// Holds every worker in its first wait until the test opens it (or the worker is stopped), so a
// test can see several installations under way at once. The bound of the waits only stops a
// hung test.
class Gate {
public:
    void pass(std::stop_token stop)
    {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        (void)changed_.wait(lock, stop, [this] { return open_; });
        --waiting_;
    }
    [[nodiscard]] bool waitUntilWaiting(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return waiting_ >= count; });
    }
    void open()
    {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    int waiting_ = 0;
    bool open_ = false;
};

// The fake clock behind the gate.
class GatePump final : public EventPump {
public:
    GatePump(Gate& gate, std::stop_token stop) : gate_(gate), stop_(std::move(stop)) {}
    void sleep(int milliseconds) override
    {
        gate_.pass(stop_);
        clock_.sleep(milliseconds);
    }
    bool dispatchPending() override { return false; }
    [[nodiscard]] std::int64_t now() override { return clock_.now(); }

private:
    Gate& gate_;
    std::stop_token stop_;
    FakeEventPump clock_;
};

}  // namespace pavona::test
